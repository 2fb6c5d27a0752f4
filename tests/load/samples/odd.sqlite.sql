BEGIN;
CREATE TABLE "odd ""name""; x" ("a""b" TEXT, "x y" NUMERIC(5,2));
INSERT INTO "odd ""name""; x" VALUES (''';--',0.50);
COMMIT;
