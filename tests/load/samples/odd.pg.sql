BEGIN;
CREATE TABLE "odd ""name""; x" ("a""b" VARCHAR(5), "x y" NUMERIC(5,2));
COPY "odd ""name""; x" ("a""b", "x y") FROM stdin;
';--	.50
\.
COMMIT;
