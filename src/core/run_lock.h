// The locks on a run's outputs: a second run writing any of the same outputs
// is refused while one runs. Each output has its lock, a file beside it named
// after it (output name + ".lock", e.g. out/valley.sum.lock, out/valley.otl.lock;
// for a series of per-time grids folder + stem + "lock", e.g. maps/depth.lock),
// locked by the operating system (flock): a run that ended or crashed holds no
// lock, so a lock file left behind by a crash never refuses a run. The holder
// writes its process id into the file and removes it at its end.
#pragma once

// Takes the lock file `lock_path` (resolved) of the output `guards` names
// ("out/valley.otl (card OUTLET_HYDRO)", for messages). True when taken,
// already held by this process (the runs of a batch or a study never lock
// each other out), or not needed (no name); false, with the code left in the
// error record for the reporter (kErrorOutputsLocked naming the lock file,
// the output and the holder's process id, or kErrorLockNotMade), when another
// process holds it or the lock file cannot be made.
bool take_output_lock(const char* lock_path, const char* guards);

// Releases (and removes) every lock this process holds, unless a keeper is
// alive: a study keeps its lock from its first check to its end.
void release_output_locks();

// Releases (and removes) every lock this process holds, keepers or not: a
// study refused by its check leaves no lock file (nor the folders the check
// made for them).
void drop_output_locks();

// While a keeper lives, the locks taken stay held; the last keeper releases them.
class output_lock_keeper {
public:
    output_lock_keeper();
    ~output_lock_keeper();
    output_lock_keeper(const output_lock_keeper&) = delete;
    output_lock_keeper& operator=(const output_lock_keeper&) = delete;
};
