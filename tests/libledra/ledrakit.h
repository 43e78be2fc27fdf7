// Helpers of the listing library's tests: a home folder of the test's own
// with a "qorvtel.cfg" naming the web host, and a temporary folder of its
// own for the library's private folders (the log among them).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "adt/text/adtpth.h"
#include "dbautl.h"
#include "filekit.h"
#include "kvntest.h"
#include "net/netkit.h"
#include "posix/osbody.h"

namespace ledrakit {

using netkit::s8;
using netkit::text;

// The text of a settings file whose section "main" holds the entries.
inline std::string settings(std::string const & entries) { return "section main\r\n{\r\n" + entries + "}\r\n"; }
inline std::string entry(std::string const & name, std::string const & value) {
    return "   entry " + name + "\r\n   {\r\n      " + value + "\r\n   }\r\n";
}

// A process variable set for the scope and put back (or removed) after it.
class scopedvar_t {
public:
    scopedvar_t(char const * name, std::string const & value) : name_(name) {
        had_ = kvn::os::envget(name, old_);
        EXPECT_TRUE(kvn::os::envset(name, value));
    }
    ~scopedvar_t() {
        if (had_)
            kvn::os::envset(name_, old_);
        else
            kvn::os::envunset(name_);
    }
    scopedvar_t(scopedvar_t const &) = delete;
    scopedvar_t & operator=(scopedvar_t const &) = delete;

private:
    char const * name_;
    std::string old_;
    bool had_ = false;
};

// A home folder whose "qorvtel.cfg" names the base folder as the home folder
// itself and the web host given; the library reads it from the start, and
// the library's private folders lie in a temporary folder of the test.
class home_t {
public:
    explicit home_t(std::string const & host = "qa.example.net") : tmpdir_("TMPDIR", tmp_.path()) { sethost(host); }
    ~home_t() { sethomepath(kvn::path_t()); }
    home_t(home_t const &) = delete;
    home_t & operator=(home_t const &) = delete;

    // Rewrites the settings with this host and reads them again.
    void sethost(std::string const & host) {
        write(entry("path", "base=") + entry("http", "host=" + host + "\r\n      &port=8080"));
    }
    // Rewrites the settings; the library reads them on next use only after
    // initglobals.
    void write(std::string const & entries) {
        kvntest::putfile(path("qorvtel.cfg"), settings(entries));
        sethomepath(kvn::path_t(s8(home_.path().c_str()), false));
    }
    void rewrite(std::string const & entries) { kvntest::putfile(path("qorvtel.cfg"), settings(entries)); }
    std::string path(std::string const & name) const { return home_.path() + "/" + name; }
    std::string const & folder() const { return home_.path(); }
    // The folder the library's private folders lie in.
    std::string const & tmp() const { return tmp_.path(); }
    // Every line of the daily logs under the private folders so far.
    std::string logs() const {
        std::string all;
        for (auto const & e : std::filesystem::recursive_directory_iterator(tmp())) {
            if (!e.is_regular_file() || e.path().extension() != ".log") continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }

private:
    kvntest::tempdir_t home_;
    kvntest::tempdir_t tmp_;
    scopedvar_t tmpdir_;
};

}  // namespace ledrakit
