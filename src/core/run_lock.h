// The lock on a run's outputs: a second run writing the same outputs is
// refused while one runs. The lock is a file beside the summary, named after
// it (summary name + ".lock", e.g. out/valley.sum.lock), locked by the
// operating system (flock): a run that ended or crashed holds no lock, so a
// lock file left behind by a crash never refuses a run. The holder writes its
// process id into the file and removes it at its end.
#pragma once

// Takes the lock of the outputs whose summary is written at `summary_path`
// (the resolved name). True when taken, already held by this process (the
// runs of a batch or a study never lock each other out), or not needed (an
// output device as summary); false, with the code left in the error record
// for the reporter (kErrorOutputsLocked naming the lock file and the holder's
// process id, or kErrorLockNotMade), when another process holds it or the
// lock file cannot be made.
bool take_output_lock(const char* summary_path);

// Releases (and removes) every lock this process holds, unless a keeper is
// alive: a study keeps its lock from its first check to its end.
void release_output_locks();

// While a keeper lives, the locks taken stay held; the last keeper releases them.
class output_lock_keeper {
public:
    output_lock_keeper();
    ~output_lock_keeper();
    output_lock_keeper(const output_lock_keeper&) = delete;
    output_lock_keeper& operator=(const output_lock_keeper&) = delete;
};
