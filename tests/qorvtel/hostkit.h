// What the tests of the web service and its connection servers share: an
// installation whose "qorvtel.cfg" the test writes (the web service's entry
// "http", a site depot for the listing engine, the database client's entry),
// the web service held by the test, and a raw HTTP client over 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "adt/files/adtskt.h"
#include "adt/time/adtprd.h"
#include "filekit.h"
#include "hostsvc.h"
#include "ledrakit.h"
#include "linkkit.h"
#include "listkit.h"
#include "svckit.h"

namespace hostkit {

using ledrakit::entry;
using ledrakit::s8;
using namespace std::chrono_literals;

// A connection to the service as a browser makes it: raw bytes out, what
// comes back read until the service closes or the time runs out.
class client_t {
public:
    explicit client_t(std::uint16_t port) {
        term_ = kvn::csockterm_t(svckit::loopback(port), kvn::skt_stream);
        std::uint32_t access = kvn::acc_read | kvn::acc_write, share = 0;
        ok_ = term_.open(access, share);
    }
    client_t(client_t const &) = delete;
    client_t & operator=(client_t const &) = delete;

    bool ok() const { return ok_; }
    bool send(std::string const & bytes) {
        kvn::ucard_t n = bytes.size();
        return term_.write(bytes.data(), n) && n == bytes.size();
    }
    // Everything until the service closes the connection.
    std::string receiveall(std::chrono::milliseconds limit = 30s) { return linkkit::receiveall(term_, limit); }
    // What the first read brings once something has come.
    std::string receivesome(std::chrono::milliseconds limit = 30s) {
        char buf[4096];
        double const ms = double(limit.count());
        if (term_.poll(kvn::skr_read, kvn::period_t(ms, kvn::itv_millisec)) == 0) return "";
        kvn::ucard_t count = sizeof buf;
        if (!term_.read(buf, count)) return "";
        return std::string(buf, std::size_t(count));
    }
    void hangup() { term_.close(); }

private:
    kvn::csockterm_t term_;
    bool ok_ = false;
};

// "GET path HTTP/1.1" with the service's host and port and the extra
// header lines (each ending in CR LF).
inline std::string get(std::string const & path, std::string const & headers, std::uint16_t port) {
    return "GET " + path + " HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
}

// The value of the first header line of the reply with that (lower-case)
// name; empty when there is none.
inline std::string header(std::string const & reply, std::string const & name) {
    std::size_t at = 0;
    while ((at = reply.find("\r\n", at)) != std::string::npos) {
        at += 2;
        std::size_t const end = reply.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        std::string line = reply.substr(at, end - at);
        std::size_t const colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        for (char & c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (key == name) return line.substr(colon + 1 + (line.size() > colon + 1 && line[colon + 1] == ' '));
    }
    return "";
}

// An installation for the web service: the settings file in a home folder
// of the test's own, a site depot for the listing engine, the log in the
// test's temporary folder.
class Installation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writesite("")); }
    // The site depot: the pages' tree "lite/documents/" holding index.htm,
    // and, unless empty, default/big.bin of those bytes (a document served
    // before a login).
    bool writesite(std::string const & big) {
        std::string const documents = home.folder() + "/src/documents";
        std::filesystem::create_directories(documents);
        kvntest::putfile(documents + "/index.htm", "<p>site</p>");
        std::filesystem::create_directories(documents + "/default");
        if (!big.empty()) kvntest::putfile(documents + "/default/big.bin", big);
        std::filesystem::remove(home.path("site.dpt"));
        return listkit::writedepot(home.folder(), "site.dpt", home.folder() + "/src", 65536, "lite");
    }
    void TearDown() override {
        if (held) {
            held->control(kvn::ctl_stop, false);
            held.reset();
        }
    }
    // The settings: the entry "http" with the items given, and the others
    // the service needs unless left out.
    void settings(std::string const & http, std::string const & extra = "", bool rdbcli = true) {
        std::string entries =
            entry("path", "base=\r\n      &dba=" + home.folder() + "\r\n      &dbx=" + home.folder()) +
            entry("site", "file=site.dpt") + extra;
        if (!http.empty()) entries += entry("http", http);
        // The listing service is never reached: the client connects only
        // when it is first asked something.
        if (rdbcli) entries += entry("rdbcli", "host=127.0.0.1\r\n      &port=9");
        home.write(entries);
        initglobals();
    }
    hostsvc_t & service() {
        if (!held) held = std::make_unique<hostsvc_t>();
        return *held;
    }
    bool start() { return service().control(kvn::ctl_start, false); }
    bool stop() { return service().control(kvn::ctl_stop, false); }
    // Every line of the daily logs so far.
    std::string logs() const { return home.logs(); }

    ledrakit::home_t home{"127.0.0.1"};
    // Held by pointer: its destructor may raise, which a fixture's may not.
    std::unique_ptr<hostsvc_t> held;
};

}  // namespace hostkit
