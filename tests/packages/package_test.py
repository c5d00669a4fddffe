#!/usr/bin/python3
"""Makes the packages with CPack, checks what they hold and runs what they install.

  linux    the .deb and the .tar.gz of the Linux build: the .deb's control file
           (runtime dependencies only, each one a package of the archive, apt
           would install it) and its files; both hold the same tree. The .deb is
           unpacked into a scratch root (dpkg-deb -x) and the program there
           starts and plays headless, as the integration tests run it: its
           first buffers are the installed renderer's, Esc ends it with 0; the
           installed tools answer --version; each has a man page, compressed as
           Debian wants it (gzip -9, no name or time stamp), that reads cleanly;
           the copyright file is Debian's machine-readable one and gives
           LICENSE's holders and terms.
  windows  the .zip of the Windows build: the stripped exe, README.txt and
           LICENSE.txt (LICENSE with Windows line ends); the exe unpacked from
           it runs under Wine, plays, and ends with 0.
"""

import argparse
import os
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
LICENSE = os.path.join(HERE, "..", "..", "LICENSE")
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
import headless  # noqa: E402
from headless import BUFFER_BYTES, BUFFER_FRAMES, check  # noqa: E402

TITLE = "Quorvanthelix"
COMPARED_BUFFERS = 25
TOOLS = ("quorvanthelix", "quorvanthelix-render", "quorvanthelix-capture", "quorvanthelix-stills")
LINUX_FILES = (
    {"usr/bin/" + tool for tool in TOOLS}
    | {"usr/share/man/man1/%s.1.gz" % tool for tool in TOOLS}
    | {"usr/share/doc/quorvanthelix/README.md", "usr/share/doc/quorvanthelix/copyright"}
)
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def make_packages(build_dir, generator, out_dir):
    result = subprocess.run(
        [
            "cpack",
            "--config",
            os.path.join(build_dir, "CPackConfig.cmake"),
            "-G",
            generator,
            "-B",
            out_dir,
        ],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=600,
    )
    check(
        result.returncode == 0,
        "cpack -G %s failed:\n%s" % (generator, result.stdout.decode()[-2000:]),
    )
    made = [
        os.path.join(out_dir, name)
        for name in os.listdir(out_dir)
        if name.endswith({"DEB": ".deb", "TGZ": ".tar.gz", "ZIP": ".zip"}[generator])
    ]
    check(len(made) == 1, "cpack -G %s made %r" % (generator, made))
    print("made %s, %d bytes" % (os.path.basename(made[0]), os.path.getsize(made[0])))
    return made[0]


def control_field(deb, field):
    return (
        subprocess.run(
            ["dpkg-deb", "-f", deb, field], stdout=subprocess.PIPE, check=True, timeout=60
        )
        .stdout.decode()
        .strip()
    )


def check_control(deb):
    check(
        control_field(deb, "Package") == "quorvanthelix", "the package is not named quorvanthelix"
    )
    check(control_field(deb, "Architecture") == "amd64", "the package is not for amd64")
    depends = control_field(deb, "Depends")
    print("Depends: %s" % depends)
    names = set()
    for clause in depends.split(","):
        alternatives = [a.strip().split(" ")[0] for a in clause.split("|")]
        for name in alternatives:
            check(
                not name.endswith("-dev"), "the package depends on a development package: %s" % name
            )
        # At least one alternative of each clause is in the archive.
        known = [
            name
            for name in alternatives
            if subprocess.run(
                ["apt-cache", "show", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
            ).returncode
            == 0
        ]
        check(known, "no package of the archive gives %r" % clause.strip())
        names.update(alternatives)
    for needed in ("libsdl2-2.0-0", "libgl1", "libosmesa6"):
        check(needed in names, "the package does not depend on %s" % needed)
    simulated = subprocess.run(
        ["apt-get", "install", "-s", os.path.abspath(deb)],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=120,
    )
    check(
        simulated.returncode == 0,
        "apt-get would not install it:\n%s" % simulated.stdout.decode()[-1500:],
    )


def deb_files(deb):
    listing = (
        subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE, check=True, timeout=60)
        .stdout.decode()
        .splitlines()
    )
    return {line.split()[-1][2:] for line in listing if not line.startswith("d")}


def check_gzip_header(path):
    """A man page compressed as lintian wants it: gzip at the strongest level
    (extra flags 2), with no file name and no time stamp in the header, so the
    same page always gives the same bytes."""
    with open(path, "rb") as f:
        header = f.read(10)
    check(header[:3] == b"\x1f\x8b\x08", "%s is not gzip-compressed" % path)
    check(
        header[3] & 0x08 == 0 and header[4:8] == b"\0\0\0\0",
        "%s holds a file name or a time stamp (not gzip -n)" % path,
    )
    check(header[8] == 2, "%s is not compressed at the strongest level (gzip -9)" % path)


def license_parts():
    """LICENSE's copyright holders and its terms (what follows the copyright line)."""
    with open(LICENSE) as f:
        title, copyright_line, terms = f.read().split("\n\n", 2)
    check(title == "MIT License", "LICENSE opens with %r" % title)
    check(
        copyright_line.startswith("Copyright (c) "), "LICENSE's copyright line: %r" % copyright_line
    )
    return copyright_line[len("Copyright (c) ") :], terms.strip()


def check_debian_copyright(path):
    """The machine-readable copyright file: its format line, then one paragraph
    for all files with LICENSE's holders and its terms as the Expat licence
    (continuation lines indented by a space, a lone "." for an empty line)."""
    with open(path) as f:
        paragraphs = [p.split("\n") for p in f.read().strip("\n").split("\n\n")]
    fields = []
    for lines in paragraphs:
        fields.append({})
        name = None
        for line in lines:
            if line.startswith(" "):
                check(name is not None, "%s: a continuation line opens a paragraph" % path)
                fields[-1][name] += "\n" + ("" if line == " ." else line[1:])
            else:
                name, _, value = line.partition(":")
                fields[-1][name] = value.strip()
    check(fields[0].get("Format") == DEP5_FORMAT, "%s has no format line: %r" % (path, fields[0]))
    everything = [p for p in fields if p.get("Files") == "*"]
    check(len(everything) == 1, "%s has no single paragraph for all files" % path)
    holders, terms = license_parts()
    check(
        everything[0].get("Copyright") == holders,
        "%s names %r, not %r" % (path, everything[0].get("Copyright"), holders),
    )
    check(
        everything[0].get("License") == "Expat\n" + terms,
        "%s does not give LICENSE's terms as Expat:\n%s" % (path, everything[0].get("License")),
    )


def play_installed(root, ws):
    """The installed program plays its first buffers as the installed renderer
    renders them, and Esc ends it with 0."""
    program = os.path.join(root, "usr", "bin", "quorvanthelix")
    render = os.path.join(root, "usr", "bin", "quorvanthelix-render")
    display = ws.start_xvfb()
    audio_file = ws.path("played.raw")
    env = dict(ws.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file)
    process = subprocess.Popen(
        [program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
    )
    try:
        window = headless.find_window(display, TITLE, timeout=20)
        check(window is not None, "the installed program showed no window")
        wanted = (COMPARED_BUFFERS + 5) * BUFFER_BYTES
        check(
            headless.wait_for_size(audio_file, wanted, timeout=30, process=process),
            "the installed program played %d bytes, not %d"
            % (headless.file_size(audio_file), wanted),
        )
        headless.press_keys(display, window, "Escape")
        status = process.wait(timeout=5)
        print("the installed program played and ended with %d after Esc" % status)
        check(status == 0, "the installed program ended with %d" % status)
    finally:
        ws.stop(process)
    expected = headless.offline_render(render, COMPARED_BUFFERS * BUFFER_FRAMES, ws.dir)
    with open(audio_file, "rb") as f:
        headless.check_played_sound(f.read(), expected, 0.5)


def linux(args):
    with headless.Workspace(keep=args.keep) as ws:
        deb = make_packages(args.build, "DEB", ws.path("deb"))
        tgz = make_packages(args.build, "TGZ", ws.path("tgz"))
        check_control(deb)
        files = deb_files(deb)
        check(files == LINUX_FILES, "the .deb holds %s" % sorted(files ^ LINUX_FILES))
        with tarfile.open(tgz) as tar:
            tar_files = {
                "usr/" + name.split("/", 1)[1]
                for name in tar.getnames()
                if tar.getmember(name).isfile()
            }
        check(
            tar_files == LINUX_FILES,
            "the .tar.gz differs from the .deb in %s" % sorted(tar_files ^ LINUX_FILES),
        )

        root = ws.path("root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True, timeout=60)
        for tool in TOOLS:
            result = subprocess.run(
                [os.path.join(root, "usr", "bin", tool), "--version"],
                env=ws.env,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=30,
            )
            check(
                result.returncode == 0 and result.stdout.decode().startswith(tool + " "),
                "the installed %s --version gave %d: %r" % (tool, result.returncode, result.stdout),
            )
        for page in TOOLS:
            path = os.path.join(root, "usr", "share", "man", "man1", page + ".1.gz")
            check_gzip_header(path)
            result = subprocess.run(
                ["man", "--warnings=all", "-l", path],
                env=dict(ws.env, MANWIDTH="80"),
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=30,
            )
            check(
                result.returncode == 0
                and not result.stderr
                and page.upper() in result.stdout.decode(),
                "man %s: %r" % (page, result.stderr.decode()),
            )
        check_debian_copyright(
            os.path.join(root, "usr", "share", "doc", "quorvanthelix", "copyright")
        )
        play_installed(root, ws)


def windows(args):
    import wine_test  # the Wine prefix and the message box, as the exe's own test uses them

    with headless.Workspace(keep=args.keep) as ws:
        package = make_packages(args.build, "ZIP", ws.path("zip"))
        unpacked = ws.path("unpacked")
        with zipfile.ZipFile(package) as z:
            names = sorted(name.split("/", 1)[1] for name in z.namelist() if not name.endswith("/"))
            check(
                names == ["LICENSE.txt", "README.txt", "quorvanthelix.exe"],
                "the .zip holds %r" % names,
            )
            z.extractall(unpacked)
        top = os.path.join(unpacked, os.listdir(unpacked)[0])
        exe = os.path.join(top, "quorvanthelix.exe")
        built = os.path.join(args.build, "shell", "quorvanthelix.exe")
        print(
            "exe in the zip: %d bytes (the build's own: %d)"
            % (os.path.getsize(exe), os.path.getsize(built))
        )
        stripped = subprocess.run(
            ["x86_64-w64-mingw32-objdump", "-h", exe], stdout=subprocess.PIPE, check=True
        ).stdout.decode()
        check(".debug" not in stripped, "the exe in the zip is not stripped")
        with open(os.path.join(top, "README.txt"), "rb") as f:
            readme = f.read()
        check(b"\r\n" in readme and b"F11" in readme, "README.txt is not the Windows one")
        with open(os.path.join(top, "LICENSE.txt"), "rb") as f, open(LICENSE, "rb") as g:
            check(
                f.read() == g.read().replace(b"\n", b"\r\n"),
                "LICENSE.txt is not LICENSE with Windows line ends",
            )

        ws.start_xvfb()
        ws.start_pulseaudio()
        ws.env.update(
            WINEPREFIX=os.path.abspath(args.prefix),
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
        )
        wine_test.prepare_prefix(ws, ws.env["WINEPREFIX"])
        wine_args = argparse.Namespace(exe=exe)
        status, out, _ = wine_test.run_with_box(wine_args, ws, ["--version"], ws.env)
        print("--version: exit %d, %r" % (status, out[:1]))
        check(
            status == 0 and out and out[0].startswith("quorvanthelix "),
            "--version gave %d %r" % (status, out),
        )

        wine_test.play_until(
            exe, ws, [], lambda played: len(headless.skip_silence(played)[0]) >= 2 * BUFFER_BYTES
        )
        print("the exe from the zip played and ended with 0 after Esc")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["linux", "windows"])
    parser.add_argument("--build", required=True, help="the build folder whose packages are made")
    parser.add_argument("--prefix", help="the Wine prefix (windows)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    return headless.run_checks(globals()[args.mode], args)


if __name__ == "__main__":
    sys.exit(main())
