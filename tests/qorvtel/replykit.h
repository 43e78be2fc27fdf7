// What the tests of the session's replies share: a loopback connection whose
// accepted end a session writes its reply on while the test reads the other
// end, the request parsed from bytes on that connection, the session set up
// to serve it, today's log lines, and the reply's bytes with its date line
// made constant.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "adt/files/adtskt.h"
#include "dbalog.h"
#include "filekit.h"
#include "ledrakit.h"
#include "linkkit.h"
#include "listkit.h"
#include "net/netweb.h"
#include "rdbcli.h"
#include "session.h"
#include "svckit.h"

namespace replykit {

using ledrakit::s8;
using ledrakit::text;

inline kvn::string_t t8(std::string const & s) {
    return s.empty() ? kvn::string_t() : kvn::strhdl_t::init(s.data(), 1, std::uint32_t(s.size()));
}

// A connection on 127.0.0.1: the client's terminal, and the accepted end as
// the connection server hands it to a session.
using link_t = linkkit::link_t;

// A session serving one request that came on a loopback connection. (The
// daily log is written only while the settings of a home name another
// computer as the web host: the tests hold a ledrakit::home_t for it.)
class served_t {
public:
    explicit served_t(std::string const & request =
                          "GET /velmoran/documents/index.htm HTTP/1.1\r\n"
                          "host: 127.0.0.1:8080\r\nx-peer: 10.1.2.3\r\n\r\n") {
        if (!link.ok() || !link.send(request)) return;
        if (link.server().poll(kvn::skr_read, kvn::period_t(5.0, kvn::itv_second)) == 0) return;
        if (!msg.parse(link.server())) return;
        session.webhost = s8("qa.example.net");
        session.webport = s8("8080");
        session.reqhost = msg.gethdrvalue(kvn::whd_host);
        session.current.msg = &msg;
        session.current.conn = &link.server();
        ok_ = true;
    }
    bool ok() const { return ok_; }

    link_t link;
    kvn::webmsg_t msg;
    session_t session;

private:
    bool ok_ = false;
};

// The site depot of a test: "site.dpt" in the home folder, its archive's
// root "lite" holding the files given by their paths below "documents/",
// stored in blocks of chunk bytes, and "documents/noblocks.htm", a file
// without a block; the home's settings name it and the web host (another
// computer unless told), and the process's database client is powered up
// on them for the scope.
class site_t {
public:
    site_t(std::map<std::string, std::string> const & files, std::uint32_t chunk,
           std::string const & webhost = "qa.example.net") {
        for (auto const & [name, bytes] : files) {
            std::filesystem::path const p = home.path("src/documents/" + name);
            std::filesystem::create_directories(p.parent_path());
            kvntest::putfile(p.string(), bytes);
        }
        std::filesystem::create_directories(home.path("src/documents"));
        kvn::depot_t d;
        bool fresh = false;
        if (!d.createopen(true, 0, listkit::folderof(home.folder()), s8("site.dpt"), kvn::string_t(), fresh)) return;
        kvn::wattlecinfo_t ci{};
        ci.rank = 16;
        std::uint32_t id = 0;
        if (!d.createarch(s8("documents"), ci, id)) return;
        kvn::pospos_t const root = d.makeroot(id, s8("lite"));
        if (d.importpath(kvn::archnodesl_t(id, root, 0), listkit::folderof(home.path("src")), chunk,
                         kvn::depot_t::nolimit) != 0)
            return;
        // A file of the document root made and never written: it has no
        // block.
        kvn::pospos_t const docs = d.mappath(id, kvn::path_t(s8("lite/documents"), true));
        if (docs.isnil()) return;
        std::uint32_t const slot = d.insertslots(id, docs, 1);
        kvn::blob_p blob;
        if (!d.create(kvn::archnodesl_t(id, docs, slot), s8("noblocks.htm"), kvn::depot_t::getblobcinfo(0), blob))
            return;
        blob = kvn::blob_p();
        if (!d.commitupdates(id)) return;
        if (!d.close()) return;
        home.write(ledrakit::entry("path", "base=\r\n      &dba=" + home.folder() + "\r\n      &dbx=" + home.folder()) +
                   ledrakit::entry("http", "host=" + webhost + "\r\n      &port=8080") +
                   ledrakit::entry("site", "file=site.dpt") +
                   ledrakit::entry("rdbcli", "host=127.0.0.1\r\n      &port=1"));
        initglobals();
        kvn::config_t cfg;
        if (!cfg.loadfrom(kvn::file_t(listkit::folderof(home.folder()), s8("qorvtel.cfg")))) return;
        ok_ = rdbclient_t::getrdbc().powerup(cfg);
    }
    ~site_t() { rdbclient_t::getrdbc().shutdown(); }
    site_t(site_t const &) = delete;
    site_t & operator=(site_t const &) = delete;
    bool ok() const { return ok_; }

    ledrakit::home_t home{"qa.example.net"};

private:
    bool ok_ = false;
};

// Today's lines of the daily log, each without its time stamp and CR LF.
inline std::vector<std::string> loglines() {
    std::vector<std::string> lines;
    kvn::path_t folder;
    if (!getlogpath(folder)) return lines;
    std::string const log =
        kvntest::getfile(text(folder.getnorm(false)) + text(makelogname(kvn::date_t::getlocalnow())));
    for (std::size_t at = 0; at < log.size();) {
        std::size_t const end = log.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(log.substr(at + 15, end - at - 15));
        at = end + 2;
    }
    return lines;
}

// The reply with its date line's value put as "<date>", once it has the
// form of an HTTP date; a malformed date stays as it came.
inline std::string steady(std::string const & reply) {
    static std::regex const date(
        "\r\ndate: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n");
    return std::regex_replace(reply, date, "\r\ndate: <date>\r\n", std::regex_constants::format_first_only);
}

}  // namespace replykit
