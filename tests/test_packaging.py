"""The Debian packages that `cpack -G DEB` makes from the build: their fields, their contents, the
modules imported from the unpacked tree by a fresh interpreter, lintian's verdict, and an install
and a removal by dpkg in a root of its own, maintainer scripts included."""

import gzip
import importlib.util
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

PYTHON_DIR = Path(os.environ.get("KORVANE_PYTHON_DIR",
                             Path(__file__).resolve().parent.parent / "build" / "python"))
BUILD_DIR = PYTHON_DIR.parent
MODULES = ["RailSlider", "BusySpinner", "PlotPanel", "ImageTile", "SwatchPicker", "ClipPlayer",
           "tkVideoPlayer"]
DIST_PACKAGES = "usr/lib/python3/dist-packages"
SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
SOURCE_DIR = Path(__file__).resolve().parent.parent
# tkVideoPlayer is a package, as the published package is: {package: its extension module}.
PACKAGES = {"tkVideoPlayer": "tkvideoplayer"}


def extension_modules():
    """{module name: its file in a module directory}."""
    modules = {}
    for name in MODULES:
        inner = PACKAGES.get(name)
        if inner:
            modules[f"{name}.{inner}"] = f"{name}/{inner}{SUFFIX}"
        else:
            modules[name] = f"{name}{SUFFIX}"
    return modules


def module_files():
    """The files that the modules put in a module directory: the extension modules, each
    package's __init__.py, and their stub-only packages <name>-stubs."""
    files = set(extension_modules().values())
    for name in MODULES:
        inner = PACKAGES.get(name)
        if inner:
            files |= {f"{name}/__init__.py", f"{name}-stubs/__init__.pyi",
                      f"{name}-stubs/{inner}.pyi"}
        else:
            files.add(f"{name}-stubs/__init__.pyi")
    return files


def tool_env():
    """The environment without a preloaded sanitizer runtime: cpack and the dpkg tools are not
    ours to check."""
    return {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True, env=tool_env()).stdout


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """{package name: .deb file}, made in a directory of their own (the build stays as it is)."""
    out = tmp_path_factory.mktemp("deb")
    run("cpack", "-G", "DEB", "--config", str(BUILD_DIR / "CPackConfig.cmake"), "-B", str(out))
    debs = sorted(out.glob("*.deb"))
    return {run("dpkg-deb", "-f", str(deb), "Package").strip(): deb for deb in debs}


def field(deb, name):
    return run("dpkg-deb", "-f", str(deb), name).strip()


def contents(deb):
    """The paths of the files (not the directories) in the package, without the leading './'."""
    return {line.split()[-1][2:] for line in run("dpkg-deb", "-c", str(deb)).splitlines()
            if line.startswith("-")}


def test_two_packages_the_plugins_depending_on_a_host(packages):
    assert sorted(packages) == ["korvane-plugins", "korvane-standin"]
    plugins, standin = packages["korvane-plugins"], packages["korvane-standin"]
    depends = field(plugins, "Depends").split(", ")
    for wanted in ("python3-tk", "python3-matplotlib", "python3-pyqt5",
                   "korvane-standin | korvane-host",
                   f"python3 (>= {sys.version_info[0]}.{sys.version_info[1]})"):
        assert wanted in depends
    # The shared libraries, as dpkg-shlibdeps found them.
    for library in ("libc6 ", "libstdc++6 ", "libavformat", "libsdl2-2.0-0 ", "libxext6"):
        assert any(entry.startswith(library) for entry in depends), (library, depends)
    assert field(plugins, "Architecture") == run("dpkg", "--print-architecture").strip()
    assert field(standin, "Architecture") == "all"
    assert "python3-tk" in field(standin, "Depends").split(", ")
    # The video's current_img() imports Pillow at its first call; nothing else needs it.
    assert field(plugins, "Recommends").split(", ") == ["python3-pil"]


def docs(package):
    return {f"usr/share/doc/{package}/copyright", f"usr/share/doc/{package}/changelog.gz"}


def test_the_modules_and_their_stubs_go_to_the_python3_module_path(packages):
    plugins = contents(packages["korvane-plugins"])
    modules = {f"{DIST_PACKAGES}/{file}" for file in module_files()}
    assert plugins == modules | docs("korvane-plugins")
    standin = contents(packages["korvane-standin"]) - docs("korvane-standin")
    assert f"{DIST_PACKAGES}/korvane/shared/utils.py" in standin
    assert f"{DIST_PACKAGES}/korvane/examples/gallery.json" in standin
    assert all(path.startswith(f"{DIST_PACKAGES}/korvane/") for path in standin)
    assert not any("__pycache__" in path for path in standin)


def sanitizer_build():
    return "KORVANE_SANITIZE:BOOL=ON" in (BUILD_DIR / "CMakeCache.txt").read_text()


@pytest.mark.skipif(sanitizer_build(), reason="the sanitizer build's packages carry its debugging "
                                              "information: they are for its runs, not to ship")
def test_lintian_finds_no_error_and_no_warning(packages):
    result = subprocess.run(["lintian", *map(str, packages.values())], capture_output=True,
                            text=True, env=tool_env())
    assert [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")] == []
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("package", ["korvane-plugins", "korvane-standin"])
def test_each_package_carries_the_licence_and_names_the_project(packages, package, tmp_path):
    run("dpkg-deb", "-x", str(packages[package]), str(tmp_path))
    doc = tmp_path / "usr/share/doc" / package
    copyright = (doc / "copyright").read_text()
    assert copyright.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert "Files: *\nCopyright: 2026 The korvane plug-ins authors\nLicense: Expat\n" in copyright
    # The licence's own text, as DEP-5 writes a paragraph: indented, an empty line as " .".
    licence = (SOURCE_DIR / "LICENSE").read_text().split("\n\n", 2)[2]
    assert "\n".join(f" {line}" if line else " ." for line in licence.splitlines()) in copyright
    with gzip.open(doc / "changelog.gz", "rt") as changelog:
        assert changelog.readline() == "korvane (1.0.0) unstable; urgency=medium\n"
    assert field(packages[package], "Maintainer") == \
        "The korvane plug-ins authors <maintainers@korvane.invalid>"


@pytest.mark.skipif(os.geteuid() != 0, reason="dpkg installs as root")
def test_installed_imported_as_root_and_removed_the_packages_leave_nothing(packages, tmp_path):
    """dpkg works on a root of its own with a database of its own; the maintainer scripts run
    outside a chroot ($DPKG_ROOT names the root), so the machine's own packages stay as they are."""
    root = tmp_path / "root"
    admin = root / "var/lib/dpkg"
    for directory in ("info", "updates", "triggers"):
        (admin / directory).mkdir(parents=True)
    for file in ("status", "available"):
        (admin / file).touch()

    def dpkg(*args):
        return subprocess.run(["dpkg", f"--root={root}", "--force-script-chrootless",
                               "--force-depends", *args], check=True, capture_output=True,
                              text=True, env=tool_env())

    dpkg("--install", *map(str, packages.values()))
    modules = root / DIST_PACKAGES
    sources = sorted(modules.rglob("*.py"))
    assert sources and all(Path(importlib.util.cache_from_source(str(source))).is_file()
                           for source in sources)  # byte-compiled at install
    # A root user's imports write the interpreter's files beside the modules; with -O, files
    # that the install did not write.
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONDONTWRITEBYTECODE", "KORVANE_RESOURCES_DIR")}
    env.update(PYTHONPATH=str(modules), QT_QPA_PLATFORM="offscreen")
    for options, names in (([], [*MODULES, "korvane.gallery"]),
                           (["-O"], ["tkVideoPlayer", "korvane.gallery"])):
        subprocess.run([sys.executable, *options, "-c", f"import {', '.join(names)}"],
                       cwd=tmp_path, check=True, timeout=120, env=env)
    gallery = modules / "korvane/gallery.py"
    assert Path(importlib.util.cache_from_source(str(gallery), optimization=1)).is_file()
    removal = dpkg("--purge", "korvane-plugins", "korvane-standin")
    assert "not empty" not in removal.stderr
    left = [str(path.relative_to(root)) for path in root.rglob("*")
            if not path.is_relative_to(admin) and path not in admin.parents]
    assert left == []
    assert not list((admin / "info").glob("korvane-*"))


def test_every_module_imports_from_the_unpacked_packages(packages, tmp_path):
    root = tmp_path / "root"
    for deb in packages.values():
        run("dpkg-deb", "-x", str(deb), str(root))
    modules = root / DIST_PACKAGES
    code = ("import importlib, sys\n"
            "for name in sys.argv[1:]:\n"
            "    print(importlib.import_module(name).__file__)\n")
    env = {k: v for k, v in os.environ.items() if k != "KORVANE_RESOURCES_DIR"}
    env.update(PYTHONPATH=str(modules), QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([sys.executable, "-c", code, *extension_modules(), *MODULES,
                             "korvane.shared.utils"],
                            cwd=tmp_path, capture_output=True, text=True, timeout=120, env=env)
    assert result.returncode == 0, result.stderr
    files = [str(Path(line).relative_to(modules)) for line in result.stdout.splitlines()]
    assert files[:len(MODULES)] == list(extension_modules().values())
    assert files[len(MODULES):] == [f"{name}/__init__.py" if name in PACKAGES else f"{name}{SUFFIX}"
                                    for name in MODULES] + ["korvane/shared/utils.py"]


@pytest.mark.parametrize("module, file", extension_modules().items())
def test_each_extension_module_exports_only_its_init_function(module, file):
    symbols = run("nm", "-D", "--defined-only", str(PYTHON_DIR / file)).split()
    assert symbols[1:] == ["T", f"PyInit_{module.rpartition('.')[2]}"]


def test_install_takes_the_module_directory_and_can_leave_out_the_standin(tmp_path):
    """A configuration of its own with the two settings; the suite's built tree stands in for the
    one it would build, so that installing needs no second build."""
    build = tmp_path / "build"
    run("cmake", "-S", str(Path(__file__).resolve().parent.parent), "-B", str(build),
        f"-DPython_EXECUTABLE={sys.executable}", "-DKORVANE_UNIT_TESTS=OFF",
        "-DKORVANE_INSTALL_STANDIN=OFF", "-DKORVANE_PYTHON_INSTALL_DIR=lib/python3/site-packages")
    shutil.copytree(PYTHON_DIR, build / "python", dirs_exist_ok=True)
    prefix = tmp_path / "prefix"
    run("cmake", "--install", str(build), "--prefix", str(prefix))
    installed = {str(path.relative_to(prefix)) for path in prefix.rglob("*") if path.is_file()}
    assert installed == {f"lib/python3/site-packages/{file}" for file in module_files()}
