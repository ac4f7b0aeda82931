"""plant.py FOLDER COUNT [SUCCESSOR]: a fresh shared log folder (1777) holding
the user's file "ours\n" and COUNT empty files of uid 65534 above it (numbers
2, 5, 8, ... and the highest, 999999999999999999); with SUCCESSOR also one
under the next name, _001."""
import os
import shutil
import sys

folder, count = sys.argv[1], int(sys.argv[2])
stem = "Tarnwick.Korvanes.Notation"


def name(sequence):
    return stem + (".txt" if sequence == 0 else "_%03d.txt" % sequence)


shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
os.chmod(folder, 0o1777)
with open(os.path.join(folder, name(0)), "w") as f:
    f.write("ours\n")
planted = [2 + 3 * i for i in range(count - 1)] + [999999999999999999] if count else []
if len(sys.argv) > 3:
    planted.append(1)
for sequence in planted:
    path = os.path.join(folder, name(sequence))
    open(path, "w").close()
    os.chown(path, 65534, 65534)
