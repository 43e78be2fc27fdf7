// The current process and child programs, run with real children: /bin/cat
// echoes what it is fed and waits on its input until it ends or is killed,
// /bin/sh -c makes output and exit codes, /usr/bin/env prints the whole
// environment it was given. Tests synchronise on the pipes and on waits for
// the child, never on sleeps; the failure paths go through the system-call
// seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "adt/files/adtcin.h"
#include "adt/files/adtfsy.h"
#include "adt/process/adtpss.h"
#include "adt/system/adthea.h"
#include "adt/time/adtclk.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbuf.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using textkit::s8;

// A failed conversion is recorded as a test failure, but the caller still gets whatever out holds.
std::string bytes(string_t const & s) {
    std::string out;
    EXPECT_TRUE(sysenv_t::toutf8(s, out));
    return out;
}

// An upper limit for a child that hangs, not a delay: the wait ends as soon as the pipe has data
// or is closed.
period_t const patience(30, itv_second);

// Everything the child writes until it closes its output.
std::string drain(program_t & p) {
    // Ends in one of two ways: awaitrecv runs out of patience, or it reports ready at the closed
    // end and recvbuf then finds nothing.
    std::string out;
    while (p.awaitrecv(patience)) {
        buffer_t b;
        // The count goes in as the room wanted and comes back as the bytes received, so it must be
        // set anew on each pass.
        std::uint64_t n = 4096;
        if (!p.recvbuf(b, n)) break;  // ready but nothing to read: the end
        out.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    return out;
}

// Builds a one-slot environment whose variables keep the order of the list. Duplicate or odd names
// are passed on unchecked, so tests can feed spawn bad input.
environ_t envof(std::vector<std::pair<char const *, char const *>> const & vars) {
    environ_t env(path_t(), 1);
    for (auto const & [name, value] : vars) {
        property_t p(s8(name), path_t());
        p.setdatav(rvalue_t(s8(value)));
        env.addprop(p, 0);
    }
    return env;
}

using ProgramFault = kvntest::faulttest_t;

}  // namespace

TEST(Program, EchoesWhatItIsFedThroughBothPipes) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    EXPECT_TRUE(cat.hasrecvpipe());
    EXPECT_TRUE(cat.hassendpipe());
    EXPECT_TRUE(cat.isactive());
    EXPECT_GT(cat.getpid(), 0);
    buffer_t const line("hello, child\n", 13);
    std::uint64_t n = 13;
    ASSERT_TRUE(cat.sendbuf(line, n));
    EXPECT_EQ(n, 13u);
    // cat ends only when its input does. With the sending pipe left open, drain would sit in
    // awaitrecv until patience ran out.
    cat.closesend();
    EXPECT_EQ(drain(cat), "hello, child\n");
    ASSERT_TRUE(cat.awaitexit());
    EXPECT_EQ(cat.getexitcode(), 0u);
    // The successful wait also resets the object: it no longer counts as spawned and its pipes are
    // closed.
    EXPECT_FALSE(cat.isspawned());
    EXPECT_FALSE(cat.hasrecvpipe());
}

TEST(Program, RecvByteBeforeTheChildHasWrittenIsFalse) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    unsigned char b = 0;
    // cat has been fed nothing, so there can be no byte yet, and recvbyte answers false instead of
    // waiting.
    EXPECT_FALSE(cat.recvbyte(b));
    ASSERT_TRUE(cat.sendbyte('x'));
    // The echo takes a moment to come back, so the test waits for the pipe before it reads the
    // byte.
    ASSERT_TRUE(cat.awaitrecv(patience));
    ASSERT_TRUE(cat.recvbyte(b));
    EXPECT_EQ(b, 'x');
    EXPECT_TRUE(cat.terminate());
}

TEST(Program, ParametersReachTheChildAsSeparateArgumentsWithNoShell) {
    // The word sh after the script becomes $0 and the five words behind it become "$@". printf
    // puts a bar after each, so the empty last argument shows as the second of the two closing
    // bars, and $HOME stays unexpanded.
    program_t sh(s8("/bin/sh"), s8("-c 'printf \"%s|\" \"$@\"' sh 'a b' '$HOME' ';ls' \"q\\\"uote\" ''"));
    ASSERT_TRUE(sh.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(sh), "a b|$HOME|;ls|q\"uote||");
    EXPECT_TRUE(sh.awaitexit());
}

TEST(Program, AnUnclosedQuoteRefusesTheSpawn) {
    program_t sh(s8("/bin/sh"), s8("-c 'exit 0"));
    // The parameter text is split before a child is started, so a line that cannot be split leaves
    // nothing to wait for.
    EXPECT_FALSE(sh.spawn(program_t::recvpipe));
    EXPECT_FALSE(sh.isspawned());
}

TEST(Program, ReportsTheChildsExitCode) {
    // 255 is the largest status a child can report, as only eight bits of the exit code come
    // through.
    for (char const * code : {"0", "7", "255"}) {
        program_t sh(s8("/bin/sh"), s8((std::string("-c 'exit ") + code + "'").c_str()));
        ASSERT_TRUE(sh.spawn(0));
        ASSERT_TRUE(sh.awaitexit());
        EXPECT_EQ(sh.getexitcode(), std::uint32_t(std::stoul(code))) << code;
        EXPECT_EQ(sh.getexitsignal(), 0u);
    }
}

TEST(Program, AnEmptyEnvironmentStartsTheChildWithNone) {
    std::vector<std::string> const before = os::envblock();
    program_t env(s8("/usr/bin/env"), string_t());
    // No environment was set on the program. It is not replaced by the parent's, so env prints
    // nothing, and the parent's own block must come out unchanged.
    ASSERT_TRUE(env.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(env), "");
    EXPECT_TRUE(env.awaitexit());
    EXPECT_EQ(os::envblock(), before);
}

TEST(Program, TheChildGetsExactlyTheEnvironmentGivenInItsOrder) {
    program_t env(s8("/usr/bin/env"), string_t());
    // The names are out of alphabetical order to show that nothing sorts them. An empty value
    // still gives "ALPHA=", and an equals sign is allowed in a value.
    env.setenv(envof({{"ZED", "last first"}, {"ALPHA", ""}, {"MID", "a=b"}}));
    ASSERT_TRUE(env.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(env), "ZED=last first\nALPHA=\nMID=a=b\n");
    EXPECT_TRUE(env.awaitexit());
}

TEST(Program, TheProcessEnvironmentCanBeHandedOn) {
    ASSERT_TRUE(os::envset("KVN_PSS_HANDED", "on"));
    environ_t mine;
    // Takes a snapshot, so the variable has to be set before this call to reach the child.
    ASSERT_TRUE(process_t::loadenv(mine));
    program_t sh(s8("/bin/sh"), s8("-c 'printf %s \"$KVN_PSS_HANDED\"'"));
    sh.setenv(mine);
    ASSERT_TRUE(sh.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(sh), "on");
    EXPECT_TRUE(sh.awaitexit());
    os::envunset("KVN_PSS_HANDED");
}

TEST(Program, RefusesAnEnvironmentNameThatHoldsAnEquals) {
    program_t env(s8("/usr/bin/env"), string_t());
    // "A=B" with value "x" would reach the child as "A=B=x", which reads as A with the value
    // "B=x". One such name refuses the whole spawn, even though OK is valid.
    env.setenv(envof({{"OK", "1"}, {"A=B", "x"}}));
    EXPECT_FALSE(env.spawn(program_t::recvpipe));
    EXPECT_FALSE(env.isspawned());
}

TEST(Program, TheChildGetsOnlyNamedStringsOfSlotZero) {
    // Unnamed properties, values that are not strings and the other slots of
    // a node are no variables; a name given again keeps its first place and
    // its later value.
    environ_t env = envof({{"FIRST", "1"}, {"", "nameless"}, {"AGAIN", "old"}});
    property_t number(s8("NUMBER"), path_t());
    number.setdatav(rvalue_t(std::int32_t(7)));
    env.addprop(number, 0);
    // A one-entry environment serves to make the second AGAIN, whose property is read back from
    // its first position and slot.
    env.addprop(envof({{"AGAIN", "new"}}).getpropat(0, 0), 0);
    program_t child(s8("/usr/bin/env"), string_t());
    child.setenv(env);
    ASSERT_TRUE(child.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(child), "FIRST=1\nAGAIN=new\n");
    EXPECT_TRUE(child.awaitexit());
    // Both properties end up in one node: OTHER goes into slot 1, then ZERO into slot 0 at the
    // position addprop returned. Only ZERO reaches the child.
    environ_t wide(path_t(), 2);
    property_t other(s8("OTHER"), path_t());
    other.setdatav(rvalue_t(s8("slot1")));
    pos_t const at = wide.addprop(other, 1);
    property_t zero(s8("ZERO"), path_t());
    zero.setdatav(rvalue_t(s8("slot0")));
    wide.setprop(at, zero, 0);
    program_t two(s8("/usr/bin/env"), string_t());
    two.setenv(wide);
    ASSERT_TRUE(two.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(two), "ZERO=slot0\n");
    EXPECT_TRUE(two.awaitexit());
}

TEST(Process, LoadsAndSavesTheEnvironmentAndOneVariable) {
    ASSERT_TRUE(os::envset("KVN_PSS_PROP", "before"));
    property_t prop(s8("KVN_PSS_PROP"), path_t());
    ASSERT_TRUE(process_t::loadprop(prop));
    EXPECT_EQ(bytes(prop.getdata().getvalue()), "before");
    prop.setdatav(rvalue_t(s8("after")));
    ASSERT_TRUE(process_t::saveprop(prop));
    std::string raw;
    ASSERT_TRUE(os::envget("KVN_PSS_PROP", raw));
    EXPECT_EQ(raw, "after");
    environ_t env;
    // The whole environment is loaded before the node is taken out, because saveenv removes
    // variables that the given environment lacks. Saving a partial one would drop the rest as
    // well.
    ASSERT_TRUE(process_t::loadenv(env));
    poslot_t const at = env.findprop(s8("KVN_PSS_PROP"), false);
    ASSERT_TRUE(at.isnotnil());
    pos_t node = at.getpos();
    env.removenode(node);
    ASSERT_TRUE(process_t::saveenv(env));
    EXPECT_FALSE(os::envget("KVN_PSS_PROP", raw));
    // For a variable that is not set, loadprop fails.
    EXPECT_FALSE(process_t::loadprop(prop));
}

TEST(Program, SettersRaiseOnASpawnedProgram) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::sendpipe));
    EXPECT_RAISES(err_active, cat.setname(s8("/bin/sh")));
    EXPECT_RAISES(err_active, cat.setparam(s8("-u")));
    EXPECT_RAISES(err_active, cat.setenv(envof({})));
    EXPECT_RAISES(err_active, cat.chknotspawned());
    EXPECT_RAISES(err_active, cat.chknotactive());
    // Unlike the setters, a second spawn does not raise; it returns false and leaves the running
    // child alone.
    EXPECT_FALSE(cat.spawn(program_t::sendpipe));
    EXPECT_EQ(bytes(cat.getname()), "/bin/cat");
    EXPECT_TRUE(cat.terminate());
    // Code 0 stands for no raise: once the child has been terminated the setters work again.
    EXPECT_RAISES(0, cat.setname(s8("/bin/sh")));
}

TEST(Program, ATerminatedChildReportsIt) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::sendpipe));
    ASSERT_TRUE(cat.isactive());
    ASSERT_TRUE(cat.terminate());
    EXPECT_FALSE(cat.isspawned());
    // Signal 9 is SIGKILL. The exit code follows the shell convention of 128 plus the signal, here
    // 137, so both getters tell of the kill.
    EXPECT_EQ(cat.getexitsignal(), 9u);
    EXPECT_EQ(cat.getexitcode(), 128u + 9u);
}

TEST(Program, TerminateOnAChildThatHasEndedKeepsItsRealExitCode) {
    program_t sh(s8("/bin/sh"), s8("-c 'exit 3'"));
    ASSERT_TRUE(sh.spawn(program_t::recvpipe));
    EXPECT_EQ(drain(sh), "");  // the output closes as the child ends
    // The child has finished its work by now, so terminate has only to collect it. The result is
    // its own code 3 and not 137.
    ASSERT_TRUE(sh.terminate());
    EXPECT_EQ(sh.getexitcode(), 3u);
    EXPECT_EQ(sh.getexitsignal(), 0u);
}

TEST(Program, SendBufWithACountPastTheBufferSendsTheBuffer) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    buffer_t const five("abcde", 5);
    // The count asks for 100 bytes and the buffer has 5. It is cut down to 5, and n reports that.
    std::uint64_t n = 100;
    ASSERT_TRUE(cat.sendbuf(five, n));
    EXPECT_EQ(n, 5u);
    cat.closesend();
    EXPECT_EQ(drain(cat), "abcde");
    EXPECT_TRUE(cat.awaitexit());
}

TEST(Program, WritingToAChildThatNeverReadsReturnsWhatThePipeTook) {
    program_t sleeper(s8("/bin/sleep"), s8("1000"));
    ASSERT_TRUE(sleeper.spawn(program_t::sendpipe));
    // Four mebibytes, far more than a pipe holds by default, so the first send must stop part way.
    // It still counts as a success, and n tells how much went in.
    std::uint32_t const size = 1u << 22;
    buffer_t big(size);
    std::uint64_t n = size;
    ASSERT_TRUE(sleeper.sendbuf(big, n));
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, size);
    // Full now: nothing more goes in, and the call does not wait.
    std::uint64_t more = 4096;
    EXPECT_FALSE(sleeper.sendbuf(big, more));
    EXPECT_EQ(more, 0u);
    EXPECT_TRUE(sleeper.terminate());
}

TEST(Program, WritingToAChildThatClosedItsInputFailsWithoutEndingTheProcess) {
    // The shell closes its input, reports that with "gone", then becomes sleep so that the process
    // stays alive without a reader on the pipe.
    program_t sh(s8("/bin/sh"), s8("-c 'exec 0<&-; echo gone; exec /bin/sleep 1000'"));
    ASSERT_TRUE(sh.spawn(program_t::recvpipe | program_t::sendpipe));
    // The message proves that the child's input is closed. A byte sent earlier could still land in
    // the pipe and the send would succeed.
    ASSERT_TRUE(sh.awaitrecv(patience));
    buffer_t b;
    std::uint64_t n = 5;
    ASSERT_TRUE(sh.recvbuf(b, n));
    EXPECT_EQ(std::string(static_cast<char const *>(b.gethdl()), std::size_t(n)), "gone\n");
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Here
    // the send must come back with false instead.
    EXPECT_FALSE(sh.sendbyte('x'));
    EXPECT_TRUE(sh.terminate());
}

TEST(Program, TransferArgumentsAreChecked) {
    // Never spawned, so there are no pipes: the transfers and the wait give false without raising.
    program_t none(s8("/bin/cat"), string_t());
    unsigned char b = 0;
    buffer_t buf("x", 1);
    std::uint64_t n = 1;
    EXPECT_FALSE(none.recvbyte(b));
    EXPECT_FALSE(none.sendbyte(b));
    EXPECT_FALSE(none.recvbuf(buf, n));
    EXPECT_FALSE(none.sendbuf(buf, n));
    EXPECT_FALSE(none.awaitrecv(period_t(0, itv_millisec)));
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    // A count of zero, of 0xFFFFFFFF or beyond 32 bits is refused before reading. Sending differs
    // for zero, where there is nothing to do and the call succeeds.
    for (std::uint64_t bad : {std::uint64_t(0), std::uint64_t(0xFFFFFFFFu), std::uint64_t(1) << 40}) {
        std::uint64_t c = bad;
        EXPECT_FALSE(cat.recvbuf(buf, c)) << bad;
    }
    std::uint64_t zero = 0;
    EXPECT_TRUE(cat.sendbuf(buf, zero));
    EXPECT_TRUE(cat.terminate());
}

TEST(Program, HeapTransfersKeepToTheRoomOfTheAllocation) {
    heap_t heap(1u << 20, false, false);
    auto * const block = static_cast<unsigned char *>(heap.allocate(64));
    ASSERT_NE(block, nullptr);
    // The limits follow the size the heap reports for the block, not the 64 bytes asked for, so
    // the offsets below are counted back from that size.
    std::uint32_t const size = heap.getsize(block);
    for (std::uint32_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>('a' + i % 26);
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    std::uint64_t n = 1000;
    // Starting 6 bytes before the end, the request for 1000 is cut to 6.
    ASSERT_TRUE(cat.sendheap(heap, hdloff_t(block, size - 6), n));
    EXPECT_EQ(n, 6u);
    ASSERT_TRUE(cat.awaitrecv(patience));
    n = 1000;
    // Only 4 bytes of room remain here, so at most 4 of the 6 echoed bytes are taken. The first
    // one overwrites block[size - 4] with a copy of block[size - 6].
    ASSERT_TRUE(cat.recvheap(heap, ptroff_t(block, size - 4), n));
    EXPECT_LE(n, 4u);
    EXPECT_EQ(block[size - 4], block[size - 6 - 0]);  // the echo of the first byte sent
    std::uint64_t bad = 4;
    // An offset beyond the end of the block is refused whatever the count, in both directions.
    EXPECT_FALSE(cat.recvheap(heap, ptroff_t(block, size + 1), bad));
    EXPECT_FALSE(cat.sendheap(heap, hdloff_t(block, size + 1), bad));
    EXPECT_TRUE(cat.terminate());
}

TEST(Program, FindsANameUnderTheSearchFolders) {
    // The first folder exists but holds nothing, so sh is found only if the search goes on to the
    // second.
    kvntest::tempdir_t empty;
    dlist_t folders(tid_path, 1, 4, false);
    for (char const * f : {empty.path().c_str(), "/bin"}) {
        path_t const p(s8(f), true);
        folders.addtail(rvalue_t(p), 0);
    }
    program_t sh(s8("sh"), s8("-c 'exit 4'"));
    ASSERT_TRUE(sh.spawn(folders, 0));
    ASSERT_TRUE(sh.awaitexit());
    EXPECT_EQ(sh.getexitcode(), 4u);
    program_t missing(s8("kvn-no-such-program"), string_t());
    EXPECT_FALSE(missing.spawn(folders, 0));
    program_t one(s8("cat"), string_t());
    ASSERT_TRUE(one.spawn(path_t(s8("/bin"), true), program_t::sendpipe));
    EXPECT_TRUE(one.terminate());
}

TEST(Program, NeverLooksANameUpOnPath) {
    // No folders are given, and a bare name is not looked for along PATH, so the spawn fails even
    // where a shell could find sh.
    program_t sh(s8("sh"), s8("-c 'exit 0'"));
    EXPECT_FALSE(sh.spawn(0));
}

// Programs compare by name, then parameters; the class's values have no
// order for the containers (its static compare is undetermined).
TEST(Program, ComparesNamesThenParameters) {
    // a comes before b by name although its parameter is the larger. Only between a and a1, whose
    // names are equal, does the parameter decide.
    program_t const a(s8("/bin/a"), s8("2")), b(s8("/bin/b"), s8("1")), a1(s8("/bin/a"), s8("1"));
    EXPECT_TRUE(a.comparewith(b).lt());
    EXPECT_TRUE(a.comparewith(a1).gt());
    EXPECT_TRUE(a.comparewith(program_t(a)).eq());
    EXPECT_FALSE(program_t::comparable());
    EXPECT_EQ(cmp_nd, program_t::compare(a, a).getcmp());
}

TEST(Program, TheDestructorWaitsForTheChild) {
    auto const before = kvntest::opendescriptors();
    {
        program_t cat(s8("/bin/cat"), string_t());
        ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
        // Without this the destructor would wait for a child that is itself waiting for more
        // input.
        cat.closesend();
    }
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
}

TEST(Program, ACopyHoldsItsOwnDescriptors) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    program_t copy(cat);
    EXPECT_TRUE(copy.isspawned());
    EXPECT_TRUE(copy.hassendpipe());
    // The byte goes in through the copy's descriptor and its echo is read through the original's,
    // as both sets lead to the same child.
    ASSERT_TRUE(copy.sendbyte('y'));
    ASSERT_TRUE(cat.awaitrecv(patience));
    unsigned char b = 0;
    ASSERT_TRUE(cat.recvbyte(b));
    EXPECT_EQ(b, 'y');
    // Both objects hold a sending end, and cat sees the end of its input only when the last one
    // closes. Killing it avoids depending on that.
    EXPECT_TRUE(cat.terminate());
    // The child was reaped through the original; the copy cannot read its
    // end again and says so.
    EXPECT_FALSE(copy.awaitexit());
    // The failed wait does not let go of the child, so the copy is released by detach.
    EXPECT_TRUE(copy.detach());
}

TEST_F(ProgramFault, AFailedSpawnLeavesNothingOpen) {
    struct fault_t {
        char const * call;
        int error;
    };
    // The three calls fail at different depths. When pidfd_open fails the child has already been
    // started, so spawn has more to undo than its pipes.
    for (fault_t const f : {fault_t{"pipe2", EMFILE}, fault_t{"posix_spawn", EAGAIN}, fault_t{"pidfd_open", ENOMEM}}) {
        auto const before = kvntest::opendescriptors();
        program_t cat(s8("/bin/cat"), string_t());
        {
            syscallfault_t const fault(f.call, f.error);
            EXPECT_FALSE(cat.spawn(program_t::recvpipe | program_t::sendpipe)) << f.call;
            // Shows that the fault was really reached; otherwise a spawn failing for another
            // reason would pass the test.
            EXPECT_GT(fault.calls(), 0u) << f.call;
        }
        EXPECT_FALSE(cat.isspawned());
        EXPECT_FALSE(cat.hasrecvpipe());
        EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before)) << f.call;
    }
}

TEST_F(ProgramFault, ASecondPipeThatFailsClosesTheFirst) {
    auto const before = kvntest::opendescriptors();
    program_t cat(s8("/bin/cat"), string_t());
    {
        // The last two arguments let one call pass and then fail one, so the first pipe exists
        // when the second is refused. That makes two calls in all.
        syscallfault_t const fault("pipe2", EMFILE, 1, 1);
        EXPECT_FALSE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
        EXPECT_EQ(fault.calls(), 2u);
    }
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
}

TEST_F(ProgramFault, OnlyAFileNotFoundTriesTheNextFolder) {
    dlist_t folders(tid_path, 1, 4, false);
    for (char const * f : {"/nowhere", "/bin"}) {
        path_t const p(s8(f), true);
        folders.addtail(rvalue_t(p), 0);
    }
    {
        // The first two attempts fail as not found and the third goes through, so the search moves
        // on after ENOENT.
        syscallfault_t const fault("posix_spawn", ENOENT, 2);
        program_t sh(s8("sh"), s8("-c 'exit 0'"));
        EXPECT_TRUE(sh.spawn(folders, 0));
        EXPECT_EQ(fault.calls(), 3u);
        EXPECT_TRUE(sh.awaitexit());
    }
    {
        // Any other error ends the search: with access denied at the first attempt, no second one
        // is made.
        syscallfault_t const fault("posix_spawn", EACCES, 1);
        program_t sh(s8("sh"), s8("-c 'exit 0'"));
        EXPECT_FALSE(sh.spawn(folders, 0));
        EXPECT_EQ(fault.calls(), 1u);
    }
}

TEST_F(ProgramFault, AFailedWaitKeepsTheChild) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::sendpipe));
    // Lets cat finish by itself, so that the second wait, made without the fault, can succeed.
    cat.closesend();
    {
        syscallfault_t const fault("waitid", ECHILD);
        EXPECT_FALSE(cat.awaitexit());
        // The object must still hold the child after a failed wait, or the exit code could no
        // longer be collected.
        EXPECT_TRUE(cat.isspawned());
    }
    EXPECT_TRUE(cat.awaitexit());
    EXPECT_EQ(cat.getexitcode(), 0u);
}

TEST_F(ProgramFault, AFailedKillIsReported) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::sendpipe));
    {
        syscallfault_t const fault("pidfd_send_signal", EPERM);
        // The signal was not delivered, so terminate must report failure and keep the child, which
        // is still running.
        EXPECT_FALSE(cat.terminate());
        EXPECT_TRUE(cat.isactive());
    }
    EXPECT_TRUE(cat.terminate());
}

TEST(CommandLine, SplitsIntoArguments) {
    struct case_t {
        char const * line;
        std::vector<std::string> args;
    };
    // Neighbouring pieces join, so x'y'"z" is one argument, and '' is an empty one. Inside double
    // quotes a backslash escapes only a quote or another backslash, so \d keeps its backslash.
    // Outside quotes it makes the next character plain, and as the last character it stands for
    // itself.
    case_t const cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"/silent", {"/silent"}},
        {" a  b\tc\n", {"a", "b", "c"}},
        {"'a b' \"c d\"", {"a b", "c d"}},
        {"x'y'\"z\"", {"xyz"}},
        {"'' \"\"", {"", ""}},
        {"'$HOME;|&' `x`", {"$HOME;|&", "`x`"}},
        {"\"a\\\"b\\\\c\\d\"", {"a\"b\\c\\d"}},
        {"a\\ b \\'c", {"a b", "'c"}},
        {"trailing\\", {"trailing\\"}},
        {"'it'\\''s'", {"it's"}},
    };
    for (case_t const & c : cases) {
        std::vector<std::string> args;
        ASSERT_TRUE(process_t::splitline(c.line, args)) << c.line;
        EXPECT_EQ(args, c.args) << c.line;
    }
}

TEST(CommandLine, RefusesAQuoteThatIsNotClosed) {
    // In the third line the backslash escapes the closing quote, so the argument stays open. The
    // last line fails as a whole although its first word is complete.
    for (char const * line : {"'a", "b \"c", "\"d\\\"", "ok 'x"}) {
        std::vector<std::string> args{"kept"};
        EXPECT_FALSE(process_t::splitline(line, args)) << line;
        // On failure the caller's list keeps its old content, without the arguments split so far.
        EXPECT_EQ(args, std::vector<std::string>{"kept"});
    }
}

TEST(CommandLine, QuotedArgumentsSplitBackWhole) {
    std::vector<std::string> const args = {"plain", "", "a b", "it's", "\"\\", "$(x);|&*?", "tab\there", "\n"};
    std::string line;
    // The space after the last argument adds none when the line is split, while the empty argument
    // survives only because quotearg gives it quotes.
    for (std::string const & a : args) line += process_t::quotearg(a) + " ";
    std::vector<std::string> back;
    ASSERT_TRUE(process_t::splitline(line, back));
    EXPECT_EQ(back, args);
    // Text without special characters comes back unquoted.
    EXPECT_EQ(process_t::quotearg("/usr/bin/x-1.2"), "/usr/bin/x-1.2");
}

TEST(Process, KnowsItsExecutableAndCommandLine) {
    path_t folder;
    string_t name;
    ASSERT_TRUE(process_t::getexecutable(folder, name));
    EXPECT_EQ(bytes(name), "adt_process_tests");
    EXPECT_FALSE(folder.isrelative());
    std::vector<std::string> args;
    // The command line is text in the quoted form splitline reads, so the arguments can be
    // recovered from it.
    ASSERT_TRUE(process_t::splitline(bytes(process_t::getcmdline()), args));
    ASSERT_FALSE(args.empty());
    // The first argument may carry a folder in front, depending on how the tests were started, so
    // only the name is looked for in it.
    EXPECT_NE(args[0].find("adt_process_tests"), std::string::npos);
    EXPECT_EQ(process_t::getid(), os::threadpid());
    EXPECT_TRUE(process_t().comparewith(process_t()).eq());
    EXPECT_EQ(cmp_nd, process_t::compare(process_t(), process_t()).getcmp());
}

TEST(Process, TheSystemNamesTheExecutableAsAFile) {
    path_t folder;
    string_t name;
    ASSERT_TRUE(process_t::getexecutable(folder, name));
    // The same executable is asked for in three ways, and the folder, the name and the full text
    // must agree.
    file_t f;
    ASSERT_TRUE(system_t::getexefile(f));
    EXPECT_EQ(bytes(f.getname()), "adt_process_tests");
    EXPECT_TRUE(f.getpath() == folder);
    std::string full;
    ASSERT_TRUE(os::procexe(full));
    EXPECT_EQ(bytes(f.getfullname(false)), full);
}

TEST_F(ProgramFault, AnExecutableTheSystemCannotNameLeavesTheFile) {
    file_t f;
    // The file starts with a name of its own, so the check at the end can tell an untouched object
    // from one that was cleared.
    f.setpathname(path_t(s8("/kept"), true), s8("name"));
    syscallfault_t const fault("readlink", EACCES);
    EXPECT_FALSE(system_t::getexefile(f));
    EXPECT_EQ(bytes(f.getfullname(false)), "/kept/name");
}

TEST(Process, SplitsTheCommandShell) {
    // The tests share one process environment, so the old value is kept and put back at the end,
    // but only if there was one.
    std::string saved;
    bool const had = os::envget("SHELL", saved);
    struct case_t {
        char const * value;
        char const * folder;
        char const * name;
    };
    // The text is cut at its last slash. Without a slash all of it becomes the folder and the name
    // is empty, and for "/sh" the folder is the root.
    for (case_t const c : {case_t{"/bin/bash", "/bin", "bash"}, case_t{"bash", "bash", ""}, case_t{"/sh", "/", "sh"}}) {
        ASSERT_TRUE(os::envset("SHELL", c.value));
        path_t folder;
        string_t name;
        ASSERT_TRUE(process_t::getcmdshell(folder, name));
        EXPECT_EQ(bytes(folder.getfulltext()), c.folder) << c.value;
        EXPECT_EQ(bytes(name), c.name) << c.value;
    }
    os::envunset("SHELL");
    path_t folder;
    string_t name;
    EXPECT_FALSE(process_t::getcmdshell(folder, name));
    if (had) os::envset("SHELL", saved);
}

TEST(Process, ReadsAndWritesTheSearchPaths) {
    std::string saved;
    ASSERT_TRUE(os::envget("PATH", saved));
    // The double colon and the trailing one stand for empty entries. They are dropped on reading,
    // so two folders remain and the text written back has no gaps.
    ASSERT_TRUE(os::envset("PATH", "/usr/bin::/bin:"));
    dlist_t paths;
    ASSERT_TRUE(process_t::getsearchpaths(paths));
    ASSERT_EQ(paths.getcount(), 2u);
    EXPECT_EQ(bytes(static_cast<path_t const &>(paths.getvalueat(1, 0)).getfulltext()), "/bin");
    path_t const extra(s8("/opt/kvn"), true);
    paths.addtail(rvalue_t(extra), 0);
    ASSERT_TRUE(process_t::setsearchpaths(paths));
    std::string now;
    ASSERT_TRUE(os::envget("PATH", now));
    EXPECT_EQ(now, "/usr/bin:/bin:/opt/kvn");
    // An empty list is accepted too. PATH is then restored, since later tests run in the same
    // environment.
    EXPECT_TRUE(process_t::setsearchpaths(dlist_t()));
    os::envset("PATH", saved);
}

TEST(Process, DocmdRunsInTheFolderAndReadsTheExitCode) {
    kvntest::tempdir_t dir;
    std::ofstream(dir.path() + "/marker") << "x";
    file_t const sh(path_t(s8("/bin"), true), s8("sh"));
    // Starts at a value no command here returns, so a code that was never written would show.
    std::uint32_t code = 99;
    // marker is a relative name, so the shell finds it only if it runs in the temporary folder.
    // The next call runs in the root, where the test fails and the exit gives 6.
    ASSERT_TRUE(process_t::docmd(sh, s8("-c 'test -f marker'"), path_t(s8(dir.path().c_str()), true), code));
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(process_t::docmdwl(sh, s8("-c 'test -f marker || exit 6'"), path_t(s8("/"), true), code));
    EXPECT_EQ(code, 6u);
    EXPECT_TRUE(process_t::docmdwl(sh, s8("-c 'exit 0'"), path_t(s8("/"), true)));
    file_t const missing(path_t(s8("/nowhere"), true), s8("x"));
    EXPECT_FALSE(process_t::docmd(missing, string_t(), path_t(s8("/"), true), code));
}

TEST(Process, LoadsALibraryAndItsSymbols) {
    token_t lib;
    ASSERT_TRUE(process_t::loadmodule(s8("libc.so.6"), lib));
    EXPECT_EQ(lib.getknob(), std::uint32_t(tok_library));
    EXPECT_NE(process_t::loadsymbol(lib, s8("getpid")), nullptr);
    EXPECT_EQ(process_t::loadsymbol(lib, s8("kvn_no_such_symbol")), nullptr);
    EXPECT_TRUE(process_t::unloadmodule(lib));
    EXPECT_TRUE(lib.isnil());
    // Unloading makes the token nil, so a second unload has no library to act on and returns
    // false.
    EXPECT_FALSE(process_t::unloadmodule(lib));
    EXPECT_FALSE(process_t::loadmodule(s8("libkvn-no-such.so"), lib));
}

TEST(Process, PostsAndReceivesConsoleSignals) {
    // The queue belongs to the process, and an event left by something earlier would be received
    // in place of the one posted here.
    cinqueue_t::getqueue().clear();
    cindetail_t detail{};
    detail.words[0] = 2;
    cinevent_t const sent(cik_signal, detail);
    ASSERT_TRUE(process_t::postsignal(sent));
    cinevent_t got;
    ASSERT_TRUE(process_t::recvsignal(got));
    EXPECT_EQ(got.getdetail().words[0], 2u);
    // With the single event taken, recvsignal returns false and does not wait for another.
    EXPECT_FALSE(process_t::recvsignal(got));
}

// Last of the file: the child it lets go is reaped by a thread of the
// library whose descriptor would upset the counts of the tests above.
TEST(ProgramLetGo, DetachLetsTheChildGoAndClosesThePipes) {
    program_t cat(s8("/bin/cat"), string_t());
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    // Closing the pipes ends cat's input, so the child finishes by itself although no object is
    // waiting for it.
    EXPECT_TRUE(cat.detach());
    EXPECT_FALSE(cat.isspawned());
    EXPECT_FALSE(cat.hasrecvpipe());
    EXPECT_FALSE(cat.hassendpipe());
    // With no child left to wait for, the wait succeeds at once.
    EXPECT_TRUE(cat.awaitexit());
}
