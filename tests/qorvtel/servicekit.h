// What the host's tests of the listing service share: a home folder whose
// settings name this computer as the web host and the listing service of the
// tests, the service running, and the process's database client powered up
// on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "adt/files/adtcfg.h"
#include "dbamak.h"
#include "dbautl.h"
#include "filekit.h"
#include "ledrakit.h"
#include "listkit.h"
#include "rdbcli.h"
#include "rdbkit.h"

namespace servicekit {

using ledrakit::entry;
using ledrakit::s8;

class ListingService : public ::testing::Test {
protected:
    void SetUp() override {
        rdbkit::directory().reset();
        rdbkit::directory().setengine(&rdbclient_t::getlitedbs());
        ASSERT_TRUE(service.begin());
        std::string const site = home.folder() + "/site";
        std::filesystem::create_directories(site);
        kvntest::putfile(site + "/index.htm", "<p>site</p>");
        ASSERT_TRUE(listkit::writedepot(home.folder(), "site.dpt", site, 4096));
        writesettings("");
        kvn::config_t cfg;
        ASSERT_TRUE(cfg.loadfrom(kvn::file_t(kvn::path_t(s8(home.folder().c_str()), false), s8("qorvtel.cfg"))));
        ASSERT_TRUE(client().powerup(cfg));
    }
    void TearDown() override {
        client().shutdown();
        rdbkit::directory().reset();
    }
    static rdbclient_t & client() { return rdbclient_t::getrdbc(); }
    void writesettings(std::string const & extra) {
        home.write(entry("path", "base=\r\n      &dba=" + home.folder() + "\r\n      &dbx=" + home.folder()) +
                   entry("http", "host=127.0.0.1\r\n      &port=8080") + entry("site", "file=site.dpt") +
                   entry("rdbcli", "host=127.0.0.1\r\n      &port=" + std::to_string(service.port())) + extra);
        initglobals();
    }
    std::uint32_t calls() const { return rdbkit::directory().calls.load(); }

    ledrakit::home_t home{"127.0.0.1"};
    rdbkit::serverdesc_t const serverclass;
    // Held by pointer: its destructor may raise, which a fixture's may not.
    std::unique_ptr<rdbkit::listingsvc_t> held = std::make_unique<rdbkit::listingsvc_t>("tulip@moss");
    rdbkit::listingsvc_t & service = *held;
};

// The service with a collection of generated listings for a session's
// default data set in the home folder, where the engine looks for them.
class Listings : public ListingService {
protected:
    void SetUp() override {
        ListingService::SetUp();
        if (HasFatalFailure()) return;
        list = listid_t(s8("on"), s8("bus"), s8("905"), s8("on"));
        listingset_t set;
        generatelistings(list, listings, 11, set);
        std::string why;
        ASSERT_TRUE(
            writecollection(set, kvn::path_t(s8(home.folder().c_str()), false), cf_dbx, getlistkey(), false, why))
            << why;
        file = home.folder() + "/" + ledrakit::text(listwksname(list)) + ".dbx";
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
    }
    // The collection's file dated mid-month at noon, so that no time zone
    // moves it into another month.
    void datefile(int year, unsigned month) {
        using namespace std::chrono;
        sys_days const day = year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(15));
        std::filesystem::last_write_time(
            file, std::filesystem::file_time_type::clock::from_sys(time_point_cast<seconds>(day + hours(12))));
    }

    static constexpr std::uint32_t listings = 37;
    listid_t list;
    std::string file;
};

}  // namespace servicekit
