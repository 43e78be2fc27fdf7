// Sockets over loopback: 64 MiB sent through a connecting socket terminal and
// taken by an accepted one, against a plain blocking send/recv loop over the
// same sizes; a 64 MiB file sent by the accepted terminal's transmit-file
// control, against a plain loop that reads the file in 64 KiB blocks and
// sends each; and the processor time a buffered stream over a socket
// terminal spends while its read waits 50 ms for a byte, against a blocking
// recv waiting as long. The run ends with the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adt/containers/adttup.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtbuf.h"
#include "benchmain.h"

using namespace kvn;

namespace {

// 64 MiB is 67108864 bytes, a multiple of both piece sizes: 16384 pieces of 4096 bytes or 1024 of
// 65536.
constexpr std::size_t total = 64u << 20;
constexpr auto waited = std::chrono::milliseconds(50);

string_t text(char const * s) { return strhdl_t::init(s, 1, 0); }

// A listening socket on 127.0.0.1 and a client terminal connected to it.
struct libpair_t {
    // Members are destroyed in reverse order: the client goes first, then the accepted terminal,
    // then the listener it was made from.
    socket_p listener;
    asockterm_t server;
    terminal_p client;

    // The listener asks for port 0, so the real port is known only after open(); it is then read
    // back as text and put into the address the client will dial. Nothing is connected yet:
    // connect(), or a client opened elsewhere followed by accept(), must come next.
    libpair_t()
        : listener(socket_t(address_t(text(""), text("127.0.0.1"), 0, asp_ipv4, adf_port0), skt_stream, 1), true) {
        listener->open();
        server = asockterm_t(listener);
        string_t port;
        listener->getaddress().retrieve(adi_port, port);
        address_t peer(text(""), text("127.0.0.1"), 0, asp_ipv4, 0);
        peer.update(adi_port, port);
        client = terminal_p(csockterm_t(peer, skt_stream), true);
    }
    // One thread can do both steps, since the system completes a loopback connection in the listen
    // queue before it is accepted. If the client fails to open, accept() is not tried.
    bool connect() {
        std::uint32_t access = acc_read | acc_write, share = 0;
        return client->open(access, share) && accept();
    }
    // Polling first bounds the wait at 5 seconds, so a client that never arrives gives false. It
    // stands apart from connect() for waitcpu_lib, where a stream opens the client.
    bool accept() {
        std::uint32_t access = acc_read | acc_write, share = 0;
        if (listener->poll(skr_read, period_t(5, itv_second)) == 0) return false;
        return server.open(access, share);
    }
};

// Two plain connected TCP sockets on 127.0.0.1, blocking.
struct rawpair_t {
    // -1 marks a descriptor that was never opened; the destructor skips it.
    int listener = -1, client = -1, server = -1;
    rawpair_t() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so bind picks a free one. getsockname then
        // writes that port back into the same structure, which connect uses.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), len);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr *>(&a), len);
        server = ::accept(listener, nullptr, nullptr);
    }
    ~rawpair_t() {
        for (int fd : {listener, client, server})
            if (fd >= 0) ::close(fd);
    }
};

// Counts the calling thread alone, so the writer thread that sleeps and sends adds nothing to the
// figure. The result is in seconds: 2 s and 500000000 ns give 2.5.
double threadcpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void throughput_lib(benchmark::State & state) {
    std::size_t const piece = std::size_t(state.range(0));
    libpair_t p;
    if (!p.connect()) {
        state.SkipWithError("connect");
        return;
    }
    std::vector<char> out(piece, 'x');
    for (auto _ : state) {
        // The reader needs a thread of its own: 64 MiB is far more than socket buffers usually
        // hold, so a writer with nobody reading would stall.
        std::thread reader([&] {
            std::vector<char> in(1u << 16);
            std::size_t got = 0;
            while (got < total) {
                // n carries the room in the buffer into read and the number of bytes out of it.
                ucard_t n = in.size();
                if (!p.server.read(in.data(), n)) break;
                // A successful read of 0 bytes is taken as nothing there yet, so the loop waits
                // for input, up to 5 seconds at a time, and does not spin.
                if (n == 0) p.server.poll(skr_read, period_t(5, itv_second));
                got += std::size_t(n);
            }
        });
        for (std::size_t sent = 0; sent < total; sent += piece) {
            ucard_t n = piece;
            if (!p.client->write(out.data(), n)) state.SkipWithError("write");
        }
        reader.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}
// UseRealTime adds "/real_time" to the registered name and the argument adds "/4096" or "/65536";
// the names given to KVN_BENCH_COUNTER below must match these exactly.
BENCHMARK(throughput_lib)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void throughput_sendrecv(benchmark::State & state) {
    std::size_t const piece = std::size_t(state.range(0));
    rawpair_t p;
    std::vector<char> out(piece, 'x');
    for (auto _ : state) {
        std::thread reader([&] {
            std::vector<char> in(1u << 16);
            std::size_t got = 0;
            while (got < total) {
                ssize_t const n = ::recv(p.server, in.data(), in.size(), 0);
                // 0 means the other side closed and a negative value an error; either ends the
                // reader, so that join() can return.
                if (n <= 0) break;
                got += std::size_t(n);
            }
        });
        for (std::size_t sent = 0; sent < total;) {
            ssize_t const n = ::send(p.client, out.data(), piece, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        reader.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}
BENCHMARK(throughput_sendrecv)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

KVN_BENCH_COUNTER("throughput_lib/4096/real_time", "throughput_sendrecv/4096/real_time", "bytes_per_second");
KVN_BENCH_COUNTER("throughput_lib/65536/real_time", "throughput_sendrecv/65536/real_time", "bytes_per_second");

// A private folder holding a file of total bytes, removed at the end.
class sentfile_t {
public:
    // The random number keeps the folders of separate runs apart. The file is written as 1024
    // blocks of 65536 bytes, and the stream flushes and closes when the constructor ends, so the
    // file is complete before it is first sent.
    sentfile_t() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("kvnbench-" + std::to_string(rd()));
        std::filesystem::create_directory(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        std::ofstream out(path(), std::ios::binary);
        std::string const block(1u << 16, 'f');
        for (std::size_t written = 0; written < total; written += block.size()) out << block;
    }
    ~sentfile_t() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return (dir_ / "sent.bin").string(); }
    // Names the same file as path() in the library's own types, so the name "sent.bin" has to stay
    // equal in both.
    file_t entry() const { return file_t(path_t(text(dir_.c_str()), true), text("sent.bin")); }

private:
    std::filesystem::path dir_;
};

// The file is written on the first call and shared by both file benchmarks. Each calls this before
// its loop, so writing the 64 MiB is not timed; the folder goes when the static is destroyed at
// normal exit.
sentfile_t const & sentfile() {
    static sentfile_t const f;
    return f;
}

// Reads total bytes on fd, the client end.
void drainraw(int fd) {
    std::vector<char> in(1u << 16);
    std::size_t got = 0;
    while (got < total) {
        ssize_t const n = ::recv(fd, in.data(), in.size(), 0);
        if (n <= 0) break;
        got += std::size_t(n);
    }
}

void sendfile_lib(benchmark::State & state) {
    file_t const file = sentfile().entry();
    libpair_t p;
    if (!p.connect()) {
        state.SkipWithError("connect");
        return;
    }
    triple_t const args(file, ucard_t(0), strstr_t());
    for (auto _ : state) {
        std::thread reader([&] {
            std::vector<char> in(1u << 16);
            std::size_t got = 0;
            while (got < total) {
                ucard_t n = in.size();
                if (!p.client->read(in.data(), n)) break;
                // If no input comes within 5 seconds the reader gives up, so that join() below can
                // return.
                if (n == 0 && p.client->awaitio(false, period_t(5, itv_second)) == false) break;
                got += std::size_t(n);
            }
        });
        bool1_t sent = false;
        // The call's return value and the flag it fills in must both be true for the pass to
        // count.
        if (!p.server.ioctlcall(sko_sendfile, args, sent) || !sent) state.SkipWithError("sendfile");
        reader.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}
BENCHMARK(sendfile_lib)->Unit(benchmark::kMillisecond)->UseRealTime();

void sendfile_readsend(benchmark::State & state) {
    std::string const path = sentfile().path();
    rawpair_t p;
    std::vector<char> block(1u << 16);
    for (auto _ : state) {
        std::thread reader([&] { drainraw(p.client); });
        // Opening the file anew in each pass starts the reading at offset 0 again.
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (;;) {
            ssize_t const got = ::read(fd, block.data(), block.size());
            if (got <= 0) break;
            // send may take less than it is given. If 65536 bytes were read and 40000 went out,
            // the next call starts at 40000 with 25536 left. MSG_NOSIGNAL turns a closed peer into
            // an error return where SIGPIPE would end the process.
            for (ssize_t put = 0; put < got;) {
                ssize_t const n = ::send(p.server, block.data() + put, std::size_t(got - put), MSG_NOSIGNAL);
                if (n <= 0) break;
                put += n;
            }
        }
        ::close(fd);
        reader.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}
BENCHMARK(sendfile_readsend)->Unit(benchmark::kMillisecond)->UseRealTime();

KVN_BENCH_COUNTER("sendfile_lib/real_time", "sendfile_readsend/real_time", "bytes_per_second");

// The processor time of the reading thread while it waits, in microseconds
// a wait.
void waitcpu_lib(benchmark::State & state) {
    libpair_t p;
    // The stream opens the terminal, which connects.
    streak_t in(p.client, 1, 0);
    // accept() is called alone here because connect() would open the client a second time. It must
    // follow the stream's open, which makes the connection to be accepted.
    if (!in.open(acc_read | acc_write, 0) || !p.accept()) {
        state.SkipWithError("connect");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        std::thread writer([&] {
            // The sleep lets the reader reach its wait before the byte is sent, so the measured
            // time covers the waiting and not just a read of data already there.
            std::this_thread::sleep_for(waited);
            ucard_t n = 1;
            p.server.write("x", n);
        });
        // Taken after the writer has been started, and read again before join(), so neither
        // creating nor joining the thread is counted.
        double const before = threadcpu();
        buffer_t b;
        ucard_t records = 1;
        if (!in.readblk(b, records)) state.SkipWithError("readblk");
        cpu += threadcpu() - before;
        writer.join();
    }
    // Seconds summed over all passes become microseconds for one wait: 0.0005 s over 10 passes
    // gives 50.
    state.counters["cpu_us_per_wait"] = cpu * 1e6 / double(state.iterations());
}
// The fixed count puts "/iterations:10" into the name, which the comparison below has to repeat.
// Ten passes sleep for about half a second in total.
BENCHMARK(waitcpu_lib)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void waitcpu_recv(benchmark::State & state) {
    rawpair_t p;
    double cpu = 0;
    for (auto _ : state) {
        std::thread writer([&] {
            std::this_thread::sleep_for(waited);
            ::send(p.server, "x", 1, MSG_NOSIGNAL);
        });
        double const before = threadcpu();
        // The blocking recv sleeps in the kernel until the byte comes, so this thread is charged
        // for little more than the system call and the wake-up.
        char c = 0;
        ::recv(p.client, &c, 1, 0);
        cpu += threadcpu() - before;
        writer.join();
    }
    state.counters["cpu_us_per_wait"] = cpu * 1e6 / double(state.iterations());
}
BENCHMARK(waitcpu_recv)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

KVN_BENCH_COUNTER("waitcpu_lib/iterations:10/real_time", "waitcpu_recv/iterations:10/real_time", "cpu_us_per_wait");

}  // namespace

KVN_BENCH_MAIN()
