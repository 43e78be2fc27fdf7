// Starting a child program and waiting for it: program_t (posix_spawn with
// its file actions, a pidfd, the wait and the reaping) against posix_spawn
// with waitpid and against fork with execve, all running /bin/true with an
// empty environment, and with pipes onto the child's streams for the library
// and for posix_spawn. The peers make the system calls directly, so this
// file alone includes the system's headers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adt/process/adtpss.h"
#include "adt/types/adtstr.h"
#include "benchmain.h"

namespace {

char const * const program = "/bin/true";

void BM_ProgramSpawnWait(benchmark::State & state) {
    kvn::program_t child(kvn::strhdl_t::init(program, 1, 0), kvn::string_t());
    std::uint32_t const flags = state.range(0) != 0 ? kvn::program_t::recvpipe | kvn::program_t::sendpipe : 0;
    for (auto _ : state) {
        if (!child.spawn(flags) || !child.awaitexit()) state.SkipWithError("spawn failed");
    }
}

void BM_PosixSpawnWait(benchmark::State & state) {
    char * const argv[] = {const_cast<char *>(program), nullptr};
    char * const envp[] = {nullptr};
    bool const pipes = state.range(0) != 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int out[2] = {-1, -1}, in[2] = {-1, -1};
        if (pipes) {
            if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) state.SkipWithError("pipe failed");
            posix_spawn_file_actions_adddup2(&fa, in[0], 0);
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
            posix_spawn_file_actions_adddup2(&fa, out[1], 2);
        }
        pid_t pid = 0;
        if (posix_spawn(&pid, program, &fa, nullptr, argv, envp) != 0) state.SkipWithError("spawn failed");
        for (int fd : {out[0], out[1], in[0], in[1]})
            if (fd >= 0) close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
    }
}

void BM_ForkExecWait(benchmark::State & state) {
    char * const argv[] = {const_cast<char *>(program), nullptr};
    char * const envp[] = {nullptr};
    for (auto _ : state) {
        pid_t const pid = fork();
        if (pid == 0) {
            execve(program, argv, envp);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

}  // namespace

BENCHMARK(BM_ProgramSpawnWait)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_PosixSpawnWait)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_ForkExecWait)->UseRealTime();

kvnbench::ratio_t const ratios[] = {
    {"program_t spawn+wait / posix_spawn+waitpid", "BM_ProgramSpawnWait/0/real_time", "BM_PosixSpawnWait/0/real_time"},
    {"program_t spawn+wait, pipes / posix_spawn+waitpid, pipes", "BM_ProgramSpawnWait/1/real_time",
     "BM_PosixSpawnWait/1/real_time"},
    {"program_t spawn+wait / fork+execve+waitpid", "BM_ProgramSpawnWait/0/real_time", "BM_ForkExecWait/real_time"},
};

KVN_BENCH_MAIN();
