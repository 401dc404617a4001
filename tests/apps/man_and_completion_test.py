#!/usr/bin/env python3
"""The man page and the bash completion of quorvin-recover name exactly the commands and options
its --help prints, and completion completes commands and option values.

usage: man_and_completion_test.py QUORVIN_RECOVER SOURCE_DIR
"""
import re
import subprocess
import sys

exe, src = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


help_text = subprocess.run([exe, "--help"], capture_output=True, text=True, check=True).stdout
section, help_commands, help_options = None, set(), set()
for line in help_text.splitlines():
    if re.match(r"^\S.*:$", line):
        section = line[:-1]
        continue
    if section == "Commands" and re.match(r"^  [a-z]", line):
        help_commands.add(line.split()[0])
    elif section == "Options" and re.match(r"^  -", line):
        help_options.update(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", line.split("  ")[1]))
check(help_commands and help_options, "--help lists no commands or options")

# The man page: command and option names are the bold words of the tagged paragraphs of its
# COMMANDS and OPTIONS sections.
man = open(f"{src}/data/man/quorvin-recover.1", encoding="utf-8").read()
man_commands, man_options, section, tag_next = set(), set(), None, False
for line in man.splitlines():
    if line.startswith(".SH "):
        section, tag_next = line[4:].strip('"'), False
    elif line.startswith(".TP"):
        tag_next = True
    elif tag_next:
        tag_next = False
        words = line.split(None, 1)[1].replace("\\-", "-") if " " in line else ""
        if section == "COMMANDS":
            man_commands.add(words.split()[0].strip('"'))
        elif section == "OPTIONS":
            man_options.update(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", words))
# -t is the short form of --to, which --help shows only in the restore command's line.
help_options.update({"--to", "-t"} if "--to FOLDER" in help_text else set())
check(man_commands == help_commands, f"man COMMANDS {sorted(man_commands)} != --help {sorted(help_commands)}")
check(man_options == help_options,
      f"man OPTIONS differ from --help: only in man {sorted(man_options - help_options)}, "
      f"only in --help {sorted(help_options - man_options)}")

completion = f"{src}/data/completion/quorvin-recover.bash"


def complete(*words):
    """COMPREPLY of the bash completion for the command line `words` (the last is being typed)."""
    line = " ".join(("quorvin-recover",) + words)
    script = f"""
source /usr/share/bash-completion/bash_completion
source {completion}
COMP_WORDS=(quorvin-recover {' '.join(repr(w) for w in words)})
COMP_CWORD={len(words)}
COMP_LINE={line!r}
COMP_POINT={len(line)}
_quorvin_recover quorvin-recover {words[-1]!r} {(('quorvin-recover',) + words)[-2]!r}
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    out = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
    return set(out.stdout.split())


long_help = {o for o in help_options if o.startswith("--")}
check(complete("--") == long_help, f"completion of -- gives {sorted(complete('--'))}, want {sorted(long_help)}")
check(complete("") == help_commands, f"completion of the command gives {sorted(complete(''))}")
check(complete("re") == {"restore"}, f"quorvin-recover re<TAB> gives {sorted(complete('re'))}")
check(complete("scan", "x.img", "--progress", "l") == {"lines"}, "--progress l<TAB> does not give lines")
check(complete("scan", "--types", "images,vi") == {"images,video"}, "--types images,vi<TAB> does not give images,video")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
