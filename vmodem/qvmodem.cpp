// qvmodem: the voice-modem simulator as a program. It makes a
// pseudo-terminal, prints the path of its port side on a line of its own
// (point QORVTEL_COM<n> or any serial-port program at it) and answers the
// modem dialogue until its standard input ends. On the way out it writes
// what it received, byte for byte, to the transcript file when one is named.
//
//   qvmodem [--profile generic|cirrus|intel] [--vendor TEXT] [--model TEXT]
//           [--revision TEXT] [--transcript FILE]
//           [--fault PREFIX=silence|error|close|late:MS[*TIMES]] ...
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vmsim.h"

namespace {

// A count of at most nine digits; false for anything else.
bool parsecount(std::string const & text, std::uint32_t & n) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    n = 0;
    for (char const c : text) n = n * 10 + std::uint32_t(c - '0');
    return true;
}

int usage(std::string const & why) {
    std::cerr << "qvmodem: " << why << "\n"
              << "usage: qvmodem [--profile generic|cirrus|intel] [--vendor TEXT] [--model TEXT]\n"
              << "               [--revision TEXT] [--transcript FILE]\n"
              << "               [--fault PREFIX=silence|error|close|late:MS[*TIMES]] ...\n";
    return 2;
}

// PREFIX=KIND[:MS][*TIMES]
bool parsefault(std::string const & text, vmsim::faultrule_t & rule) {
    std::size_t const eq = text.rfind('=');
    if (eq == std::string::npos) return false;
    rule.match = text.substr(0, eq);
    std::string kind = text.substr(eq + 1);
    std::size_t const star = kind.find('*');
    if (star != std::string::npos) {
        if (!parsecount(kind.substr(star + 1), rule.times)) return false;
        kind.resize(star);
    }
    if (kind == "silence") {
        rule.kind = vmsim::fault_t::silence;
    } else if (kind == "error") {
        rule.kind = vmsim::fault_t::error;
    } else if (kind == "close") {
        rule.kind = vmsim::fault_t::close;
    } else if (kind.compare(0, 5, "late:") == 0) {
        if (!parsecount(kind.substr(5), rule.delayms)) return false;
        rule.kind = vmsim::fault_t::late;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char ** argv) {
    vmsim::profile_t profile = vmsim::profile_t::generic();
    std::string transcript;
    std::vector<vmsim::faultrule_t> faults;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + arg);
        std::string const value = argv[++i];
        if (arg == "--profile") {
            if (value == "generic")
                profile = vmsim::profile_t::generic();
            else if (value == "cirrus")
                profile = vmsim::profile_t::cirrus();
            else if (value == "intel")
                profile = vmsim::profile_t::intel();
            else
                return usage("unknown profile " + value);
        } else if (arg == "--vendor" || arg == "--model" || arg == "--revision") {
            std::string & field = arg == "--vendor"  ? profile.vendor
                                  : arg == "--model" ? profile.model
                                                     : profile.revision;
            // The chip queries answer what the extended ones do.
            for (auto & t : profile.itexts)
                if (t.second == field) t.second = value;
            field = value;
        } else if (arg == "--transcript") {
            transcript = value;
        } else if (arg == "--fault") {
            vmsim::faultrule_t rule;
            if (!parsefault(value, rule)) return usage("bad fault " + value);
            faults.push_back(rule);
        } else {
            return usage("unknown option " + arg);
        }
    }
    vmsim::simmodem_t modem(profile);
    for (auto const & f : faults) modem.addfault(f);
    if (!modem.start()) {
        std::cerr << "qvmodem: cannot make a pseudo-terminal\n";
        return 1;
    }
    std::cout << modem.portpath() << std::endl;
    // Runs until the standard input ends.
    char c;
    while (std::cin.get(c)) {}
    modem.stop();
    if (!transcript.empty()) {
        std::ofstream out(transcript, std::ios::binary | std::ios::trunc);
        std::string const bytes = modem.received();
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            std::cerr << "qvmodem: cannot write " << transcript << "\n";
            return 1;
        }
    }
    return 0;
}
