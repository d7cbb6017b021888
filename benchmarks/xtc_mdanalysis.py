# MDAnalysis reading every frame of an XTC file, the peer of trajectory_benchmark's XTC workload.
# Usage: python3 xtc_mdanalysis.py topology.pdb trajectory.xtc
import resource
import sys
import time
import warnings

warnings.filterwarnings("ignore")
import MDAnalysis as mda

universe = mda.Universe(sys.argv[1])
start = time.perf_counter()
# The frame offsets are found again on every run, as a first reading finds them.
universe.load_new(sys.argv[2], refresh_offsets=True)
checksum = 0.0
for frame, step in enumerate(universe.trajectory):
    checksum += float(universe.atoms.positions[frame % universe.atoms.n_atoms][0])
seconds = time.perf_counter() - start
print("load_ms=%.1f peak_kb=%d frames=%d atoms=%d checksum=%.3f" % (
    seconds * 1000.0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, universe.trajectory.n_frames,
    universe.atoms.n_atoms, checksum))
