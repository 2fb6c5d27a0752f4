BEGIN;
CREATE TABLE "empty" ();
COPY "empty" FROM stdin;

\.
COMMIT;
