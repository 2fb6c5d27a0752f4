"""The suite's server: a scratch cluster (tests/support/pg_cluster) with the
build's dbf_fdw, a database with the extension and a server `files` in it,
psql to talk to it, and a folder the server may read for the tables."""

import os
import subprocess
import tempfile

import pytest

BUILD = os.environ.get("DBF_FDW_BUILD", "")
CLUSTER = os.environ.get("DBF_FDW_CLUSTER", "")
CORPUS = os.environ.get("DBFREAD_CORPUS_DIR", "")
DBFEXPORT = os.environ.get("DBFEXPORT", "")
NULL = "<null>"  # how psql shows a null here
SEPARATOR = "\x1f"         # between the values of a row
ROW_SEPARATOR = "\x1e"     # between rows: values may hold line ends


class Result:
    def __init__(self, done):
        # Bytes decoded here: text mode would turn a value's CR LF into LF.
        self.status = done.returncode
        self.out = done.stdout.decode("utf-8")
        self.err = done.stderr.decode("utf-8")

    @property
    def rows(self):
        """The rows of every statement's result: psql ends each result with a
        line end, and separates its rows with ROW_SEPARATOR."""
        return self._split(self.out.replace("\n", ROW_SEPARATOR))

    @property
    def records(self):
        """The rows of a single statement's result, whose values may hold
        line ends."""
        return self._split(self.out[:-1] if self.out.endswith("\n") else self.out)

    @staticmethod
    def _split(out):
        return [tuple(None if v == NULL else v for v in row.split(SEPARATOR))
                for row in out.split(ROW_SEPARATOR) if row != ""]

    @property
    def value(self):
        return self.rows[0][0]


class Server:
    def __init__(self, environment, log):
        self.environment = environment
        self.log = log

    def psql(self, sql, *, user="loader", database="fdw", check=True, timeout=120,
             options=""):
        """Runs `sql` through psql, statement by statement, stopping at the
        first error; the rows of what it prints, unaligned."""
        env = dict(self.environment, PGUSER=user, PGDATABASE=database,
                   PGOPTIONS=options)
        done = subprocess.run(
            ["psql", "-X", "-q", "-A", "-t", "-F", SEPARATOR, "-R", ROW_SEPARATOR, "-P", "null=" + NULL,
             "-v", "ON_ERROR_STOP=1"], input=sql.encode("utf-8"), capture_output=True, env=env,
            timeout=timeout)
        result = Result(done)
        if check and done.returncode != 0:
            raise AssertionError("psql failed: %s\n%s" % (result.err, sql))
        return result

    def error(self, sql, **arguments):
        """The error message of `sql`, which must fail."""
        result = self.psql(sql, check=False, **arguments)
        assert result.status != 0, "succeeded: %s" % sql
        return result.err

    def popen(self, sql, *, user="loader"):
        env = dict(self.environment, PGUSER=user, PGDATABASE="fdw")
        return subprocess.Popen(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def crashes(self):
        return self.log_lines("terminated by signal")

    def log_lines(self, text):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return [line for line in log if text in line]


@pytest.fixture(scope="session")
def server():
    if not BUILD or not os.path.exists(os.path.join(BUILD, "postgresql", "dbf_fdw.so")):
        pytest.skip("no dbf_fdw built (DBF_FDW_BUILD)")
    work = tempfile.mkdtemp(prefix="dbf_fdw.")
    os.chmod(work, 0o755)
    folder = os.path.join(work, "cluster")
    started = subprocess.run([CLUSTER, "start", folder, BUILD], capture_output=True, text=True)
    if started.returncode != 0:
        raise AssertionError("the cluster did not start: %s" % started.stderr)
    environment = dict(os.environ)
    for line in started.stdout.splitlines():
        name, value = line.split("=", 1)
        environment[name] = value
    environment["PGCLIENTENCODING"] = "UTF8"
    try:
        server = Server(environment, environment["SERVER_LOG"])
        server.psql("CREATE DATABASE fdw", database="postgres")
        server.psql("CREATE EXTENSION dbf_fdw; CREATE SERVER files FOREIGN DATA WRAPPER dbf_fdw;"
                    "CREATE ROLE reader LOGIN; CREATE ROLE filer LOGIN;"
                    "GRANT pg_read_server_files TO filer;"
                    "GRANT USAGE ON FOREIGN SERVER files TO reader, filer;"
                    "GRANT CREATE ON SCHEMA public TO reader, filer")
        yield server
        crashes = server.crashes()
        assert not crashes, "server processes ended by a signal: %s" % crashes
        # What an error left behind (a file, a memory context, a buffer) the
        # server names as a leak.
        leaks = server.log_lines("leak")
        assert not leaks, "the server found leaks: %s" % leaks
    finally:
        subprocess.run([CLUSTER, "stop", folder], capture_output=True)
        subprocess.run(["rm", "-rf", work])


@pytest.fixture
def folder():
    """A folder of the test's own that the server may read."""
    path = tempfile.mkdtemp(prefix="dbf_fdw_tables.")
    os.chmod(path, 0o755)
    yield path
    subprocess.run(["rm", "-rf", path])


@pytest.fixture
def write(folder):
    """Writes bytes to a file of the folder, readable by the server."""
    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o644)
        return path
    return write


class Session:
    """The server, with a schema of the test's own first on the search path."""
    def __init__(self, server, schema):
        self.server = server
        self.schema = schema

    def psql(self, sql, **arguments):
        options = arguments.pop("options", "")
        return self.server.psql(sql, options="-c search_path=%s,public %s" % (self.schema, options),
                                **arguments)

    def error(self, sql, **arguments):
        result = self.psql(sql, check=False, **arguments)
        assert result.status != 0, "succeeded: %s" % sql
        return result.err

    def value(self, sql, **arguments):
        return self.psql(sql, **arguments).value

    def rows(self, sql, **arguments):
        return self.psql(sql, **arguments).rows


@pytest.fixture
def db(server, request):
    """A session in a schema of the test's own, dropped after."""
    name = "t_" + "".join(c if c.isalnum() else "_" for c in request.node.name.lower())[:50]
    server.psql("DROP SCHEMA IF EXISTS %s CASCADE; CREATE SCHEMA %s; GRANT USAGE, CREATE ON "
                "SCHEMA %s TO reader, filer" % (name, name, name))
    yield Session(server, name)
    server.psql("DROP SCHEMA %s CASCADE" % name)


def corpus_tables():
    if not CORPUS or not os.path.isdir(CORPUS):
        return []
    return sorted(n for n in os.listdir(CORPUS) if n.lower().endswith(".dbf"))


needs_corpus = pytest.mark.skipif(not corpus_tables(), reason="no corpus folder")
