// A CGI program for the network tests, run as a child with an environment
// and an input of the test's choosing. The first argument picks what it
// does:
//   dump     writes the CGI dump of its variables
//   body     writes the state of the request body, ":", then POST_STRING
//   header   writes a response header with a cookie, through cgihdr_t
//   echo     reads encoded text from its input and writes it back, then a
//            line end and the text's decoded form encoded again
//   decode   for each input line of URL-encoded text, a line of the decoded
//            text's character codes in hexadecimal, parted by blanks
//   encode   for each input line of character codes in hexadecimal, a line
//            of their encoded text
// It links the shared library, whose load starts the registry.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "adt/types/adtnst.h"
#include "net/netcgi.h"

namespace {

using namespace kvn;

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

void writeline(cgiweb_t & cgi, string_t const & text) { cgi.writestr(text + s8("\n"), string_t::npos); }

void decodelines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        string_t const text = line.empty() ? string_t() : string_t(strhdl_t(line.data(), 1, line.size()));
        string_t const decoded = cgitext_t(text, true).getdecoded();
        std::string out;
        for (std::uint32_t i = 0; i < decoded.getlength(); ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, i == 0 ? "%X" : " %X", decoded.getord(i));
            out += buf;
        }
        std::cout << out << '\n';
    }
}

void encodelines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<std::uint32_t> codes;
        std::string hex;
        while (in >> hex) codes.push_back(std::uint32_t(std::stoul(hex, nullptr, 16)));
        string_t text;
        if (!codes.empty()) {
            text = string_t(4, std::uint32_t(codes.size()));
            for (std::uint32_t i = 0; i < codes.size(); ++i) text.setord(i, codes[i]);
        }
        string_t const encoded = cgitext_t(text, false).getencoded();
        std::string out;
        for (std::uint32_t i = 0; i < encoded.getlength(); ++i) out += static_cast<char>(encoded.getord(i));
        std::cout << out << '\n';
    }
}

}  // namespace

int main(int argc, char ** argv) {
    std::string const mode = argc > 1 ? argv[1] : "";
    if (mode == "decode") {
        decodelines();
        return 0;
    }
    if (mode == "encode") {
        encodelines();
        return 0;
    }
    cgiweb_t cgi;
    if (mode == "dump") {
        cgi.writedump();
    } else if (mode == "body") {
        nstring_t number;
        string_t const state = number.fmti(nstrfmt_t(s8("%d")), std::int32_t(cgi.getbodystate()));
        cgi.writestr(state + s8(":") + cgi.getkeyval(cgk_poststring), string_t::npos);
    } else if (mode == "header") {
        cgihdr_t header;
        cookie_t cookie;
        cookie.name = s8("sid");
        cookie.value = s8("a b");
        cookie.path = s8("/");
        header.addcookie(cookie);
        header.setcode(404);
        if (header.writeto(cgi) != 0) return 1;
    } else if (mode == "echo") {
        cgitext_t text;
        if (text.readfrom(cgi, 64) == 0) return 1;
        if (text.writeto(cgi) != 0) return 1;
        writeline(cgi, string_t());
        if (cgitext_t(text.getdecoded(), false).writeto(cgi) != 0) return 1;
    } else {
        return 2;
    }
    return 0;
}
