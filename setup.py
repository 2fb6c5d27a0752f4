"""The build of the Python module dbfframe for pip and python3 -m build: its
extension made by the project's CMake, the module's target alone, for the
Python that runs this; pyproject.toml holds the rest."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
        return re.search(r"project\(dbfread VERSION ([0-9.]+)", lists.read()).group(1)


class CMakeBuild(build_ext):
    """Configures the project with only the module on, builds its target and
    puts the extension where setuptools packs it."""

    def build_extension(self, ext):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython3_EXECUTABLE={sys.executable}", "-DDBFREAD_BUILD_PYTHON=ON"]
        configure += [f"-D{part}=OFF" for part in (
            "DBFREAD_BUILD_TESTS", "DBFREAD_BUILD_PROGRAMS", "DBFREAD_BUILD_DEMO",
            "DBFREAD_INSTALL", "DBFREAD_PACKAGE", "DBFREAD_BUILD_SQLITE",
            "DBFREAD_BUILD_POSTGRESQL")]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(["cmake", "--build", build, "--target", "dbfframe_reader", "-j", jobs],
                       check=True)
        made = os.path.join(build, "python", "extension")
        [name] = [n for n in os.listdir(made) if n.startswith("_reader.")]
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(made, name), target)


setup(version=project_version(), ext_modules=[Extension("dbfframe._reader", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
