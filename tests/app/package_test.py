"""Makes the Debian package of a release build with cpack, as scripts/package
does, unpacks it with dpkg-deb into a temporary folder and checks it: its
name and control fields, the programs (stripped), the desktop entry and the
icons, the gzipped manual pages (tlkconvert's naming every option of its
--help), the copyright and changelog, that the unpacked tlkconvert runs and
reports the version, and that lintian finds no error.

Usage: package_test.py CPACK BUILD_FOLDER VERSION"""

import gzip
import os
import re
import subprocess
import sys
import tempfile

from install_test import check_desktop_files

PACKAGE = "tlkconverter"
# JUCE opens these itself at run time, so no tool can find them in the binaries.
X11_LIBRARIES = ["libx11-6", "libxext6", "libxcursor1", "libxinerama1", "libxrandr2"]


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


def control_fields(deb):
    fields = {}
    for field in ("Package", "Version", "Architecture", "Section", "Priority", "Maintainer", "Depends", "Recommends"):
        fields[field] = run(["dpkg-deb", "--field", deb, field]).stdout.strip()
    return fields


def package_names(relations):
    """The package names of a Depends-style field, alternatives included."""
    return {re.split(r"[\s(]", choice.strip())[0] for relation in relations.split(",") for choice in relation.split("|") if choice.strip()}


def check_control(deb, version, failures):
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    expected_name = "%s_%s_%s.deb" % (PACKAGE, version, architecture)
    if os.path.basename(deb) != expected_name:
        failures.append("the package is %s, expected %s" % (os.path.basename(deb), expected_name))

    fields = control_fields(deb)
    for field, value in {"Package": PACKAGE, "Version": version, "Architecture": architecture,
                         "Section": "sound", "Priority": "optional"}.items():
        if fields[field] != value:
            failures.append("%s is %r, expected %r" % (field, fields[field], value))

    if not re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+>", fields["Maintainer"]):
        failures.append("Maintainer %r is not a name and an address" % fields["Maintainer"])

    depends = package_names(fields["Depends"])
    for library in X11_LIBRARIES:
        if library not in depends:
            failures.append("Depends lacks %s: %s" % (library, fields["Depends"]))

    # Versioned library dependencies come only from dpkg-shlibdeps.
    for computed in ("libc6 (>=", "libasound2 (>=", "libvorbisenc2 (>="):
        if computed not in fields["Depends"]:
            failures.append("Depends lacks %s...) from the binaries: %s" % (computed, fields["Depends"]))

    if "lame" not in package_names(fields["Recommends"]):
        failures.append("Recommends lacks lame: %r" % fields["Recommends"])


def read_gzipped(path, failures):
    try:
        with gzip.open(path, "rt", encoding="utf-8") as text:
            return text.read()
    except OSError as error:
        failures.append("%s is not a gzipped text: %s" % (path, error))
        return ""


def check_files(root, version, failures):
    usr = os.path.join(root, "usr")
    failures.extend(check_desktop_files(usr))

    tool = os.path.join(usr, "bin", "tlkconvert")
    for program in (tool, os.path.join(usr, "bin", "tlkConverter")):
        if not os.access(program, os.X_OK):
            failures.append("no executable " + program)
            continue
        sections = run(["readelf", "--section-headers", "--wide", program]).stdout
        if ".symtab" in sections or ".debug_info" in sections:
            failures.append(os.path.basename(program) + " is not stripped")

    manuals = os.path.join(usr, "share", "man", "man1")
    for page in ("tlkconvert.1.gz", "tlkConverter.1.gz"):
        text = read_gzipped(os.path.join(manuals, page), failures)
        title = text.split("\n", 1)[0]
        if not title.startswith(".TH ") or ("tlkConverter " + version) not in title:
            failures.append("the manual page %s has no title line with the version" % page)

    manual = read_gzipped(os.path.join(manuals, "tlkconvert.1.gz"), failures).replace("\\-", "-")
    version_run = run([tool, "--version"])
    if version_run.returncode != 0 or version_run.stdout.strip() != "tlkconvert " + version:
        failures.append("the unpacked tlkconvert --version said %r (status %d)"
                        % (version_run.stdout + version_run.stderr, version_run.returncode))

    help_text = run([tool, "--help"]).stdout
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])\b", help_text))
    if len(options) < 10:
        failures.append("tlkconvert --help names only %s" % sorted(options))
    for option in sorted(options):
        if not re.search(r"(?<![\w-])" + re.escape(option) + r"\b", manual):
            failures.append("the manual page does not mention %s, which --help does" % option)

    docs = os.path.join(usr, "share", "doc", PACKAGE)
    if not os.path.isfile(os.path.join(docs, "copyright")):
        failures.append("no copyright file")
    changelog = read_gzipped(os.path.join(docs, "changelog.gz"), failures)
    if not changelog.startswith("%s (%s) " % (PACKAGE, version)):
        failures.append("the changelog does not begin with version %s: %r" % (version, changelog[:60]))


def check_lintian(deb, failures):
    result = run(["lintian", "--fail-on", "error", deb])
    print(result.stdout, end="")
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    if result.returncode != 0 or errors:
        failures.append("lintian reports errors (status %d):\n%s" % (result.returncode, "\n".join(errors) or result.stderr))


def main(cpack, build, version):
    failures = []

    with tempfile.TemporaryDirectory(prefix="tlk-package-") as folder:
        made = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", folder])
        debs = [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".deb")]
        if made.returncode != 0 or len(debs) != 1:
            print(made.stdout + made.stderr, file=sys.stderr)
            print("FAILED: cpack made %d packages (status %d)" % (len(debs), made.returncode), file=sys.stderr)
            return 1

        deb = debs[0]
        root = os.path.join(folder, "unpacked")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)

        check_control(deb, version, failures)
        check_files(root, version, failures)
        check_lintian(deb, failures)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
