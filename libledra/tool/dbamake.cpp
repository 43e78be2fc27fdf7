// dbamake: builds the listing data the program ships with and the tests use.
//
//   dbamake generate [--seed N] [--count N] PROVINCE COMMUNITY NPA CATEGORY FILE
//       writes N synthetic listings of that collection (default 300, seed 1)
//       into the listing text FILE.
//   dbamake build [--dba] [--dbx] [--records] [--key KEY] FILE FOLDER
//       builds the collection of the listing text FILE into FOLDER: the
//       compressed ".dba" (the default), the expanded ".dbx" or both, the
//       listings stored as texts or, with --records, as listing records,
//       enciphered with the listing key KEY (by default the installation's
//       listing key setting, "quibdot" unless qorvtel.cfg names another).
//   dbamake site FOLDER DEPOTFILE
//       writes the documents of FOLDER into the site depot DEPOTFILE.
//
// Exit status 0 on success, 1 when the work fails (the reason on standard
// error, a refused line of a listing text by its number), 2 for a command
// line it does not understand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "dbamak.h"
#include "dbautl.h"
#include "registry/adtini.h"

namespace {

using namespace kvn;

char const usage[] =
    "usage: dbamake generate [--seed N] [--count N] PROVINCE COMMUNITY NPA CATEGORY FILE\n"
    "       dbamake build [--dba] [--dbx] [--records] [--key KEY] FILE FOLDER\n"
    "       dbamake site FOLDER DEPOTFILE\n";

string_t text(std::string const & s) { return strhdl_t::init(s.c_str(), 1, 0); }

// A path of the command line as the folder's path and the file's name.
struct where_t {
    path_t folder;
    string_t name;
};

where_t fileof(char const * arg) {
    std::filesystem::path const p = std::filesystem::absolute(arg).lexically_normal();
    return {path_t(text(p.parent_path().string()), true), text(p.filename().string())};
}

path_t folderof(char const * arg) {
    std::filesystem::path const p = std::filesystem::absolute(arg).lexically_normal();
    return path_t(text(p.string()), true);
}

int fail(std::string const & why) {
    std::fprintf(stderr, "dbamake: %s\n", why.c_str());
    return 1;
}

int misuse(char const * what) {
    std::fprintf(stderr, "dbamake: %s\n%s", what, usage);
    return 2;
}

// A whole decimal number of 32 bits.
bool number(char const * s, std::uint32_t & out) {
    if (*s == '\0') return false;
    std::uint64_t v = 0;
    for (char const * p = s; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + std::uint64_t(*p - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    out = std::uint32_t(v);
    return true;
}

int generate(std::vector<char const *> const & args) {
    std::uint32_t seed = 1, count = 300;
    std::vector<char const *> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool const isseed = std::strcmp(args[i], "--seed") == 0;
        if (isseed || std::strcmp(args[i], "--count") == 0) {
            if (i + 1 >= args.size() || !number(args[i + 1], isseed ? seed : count))
                return misuse("--seed and --count take a whole number");
            ++i;
        } else if (args[i][0] == '-' && args[i][1] == '-') {
            return misuse("unknown option");
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 5) return misuse("generate takes the four names of the collection and the file");
    if (count > listingreader_t::maxlistings) return fail("a collection holds at most 16777216 listings");
    listid_t list;
    list.province = text(rest[0]);
    list.community = text(rest[1]);
    list.npa = text(rest[2]);
    list.category = text(rest[3]);
    listingset_t set;
    generatelistings(list, count, seed, set);
    // What is written must read back: the names are checked as a reader
    // checks them.
    listingset_t check;
    std::string why;
    listingset_t head;
    head.list = list;
    if (!parselistings(formatlistings(head), check, why)) return fail("the collection's names: " + why);
    where_t const out = fileof(rest[4]);
    if (!savelistings(set, out.folder, out.name, why)) return fail(why);
    return 0;
}

int build(std::vector<char const *> const & args) {
    std::uint32_t forms = 0;
    bool records = false;
    string_t key = getlistkey();
    std::vector<char const *> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--dba") == 0) {
            forms |= cf_dba;
        } else if (std::strcmp(args[i], "--dbx") == 0) {
            forms |= cf_dbx;
        } else if (std::strcmp(args[i], "--records") == 0) {
            records = true;
        } else if (std::strcmp(args[i], "--key") == 0) {
            if (i + 1 >= args.size()) return misuse("--key takes the listing key");
            key = text(args[++i]);
        } else if (args[i][0] == '-' && args[i][1] == '-') {
            return misuse("unknown option");
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2) return misuse("build takes the listing text and the folder");
    if (forms == 0) forms = cf_dba;
    where_t const in = fileof(rest[0]);
    listingset_t set;
    std::string why;
    if (!readlistings(in.folder, in.name, set, why)) return fail(std::string(rest[0]) + ": " + why);
    if (!writecollection(set, folderof(rest[1]), forms, key, records, why)) return fail(why);
    return 0;
}

int site(std::vector<char const *> const & args) {
    if (args.size() != 2) return misuse("site takes the folder and the depot file");
    where_t const out = fileof(args[1]);
    std::string why;
    if (!writesitedepot(folderof(args[0]), out.folder, out.name, why)) return fail(why);
    return 0;
}

}  // namespace

int main(int argc, char ** argv) {
    if (!kvn::libstarted()) {
        std::fprintf(stderr, "dbamake: the class library did not start: %s\n", kvn::libstartreason());
        return 1;
    }
    if (argc < 2) return misuse("no command");
    std::vector<char const *> const args(argv + 2, argv + argc);
    try {
        if (std::strcmp(argv[1], "generate") == 0) return generate(args);
        if (std::strcmp(argv[1], "build") == 0) return build(args);
        if (std::strcmp(argv[1], "site") == 0) return site(args);
    } catch (kvn::error_t const & e) {
        char code[32];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(e.geterrcode()));
        return fail(std::string("the library raised error ") + code);
    } catch (std::exception const & e) {
        return fail(e.what());
    }
    return misuse("unknown command");
}
