// A small full-screen program for the console test: it shows a coloured
// title, the last key, the last mouse report and the screen's size, each
// redrawn as events come, and ends on q.
#include <cstdio>
#include <string>

#include "adt/containers/adtuni.h"
#include "adt/files/adtcon.h"
#include "adt/files/adtcvs.h"
#include "adt/system/adtthd.h"
#include "adt/types/adtstr.h"
#include "registry/adtini.h"

namespace {

using namespace kvn;

string_t text(std::string const & s) { return string_t(strhdl_t(s.c_str(), 1, 0)); }

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

class probe_t : public conio_t {
public:
    probe_t() : conio_t(0, 0, 0, 0, acc_read | acc_write, 0, text("kvn probe")) {}

    void draw() {
        std::uint32_t const rows = tellnrows();
        std::uint32_t const cols = tellncols();
        canvas_t c(rows, cols);
        coutcell_t const plain(rgbpair_t(7, 0), ' ');
        c.fillall(plain);
        // Bright yellow (red, green, bright) on blue.
        c.puttext(coutcell_t(rgbpair_t(13, 2), 0), text("KVN PROBE"));
        put(c, 2, "key: " + key_);
        put(c, 3, "mouse: " + mouse_);
        if (size_.empty()) size_ = std::to_string(rows) + "x" + std::to_string(cols);
        put(c, 4, "size: " + size_);
        c.selectcell(0, 0, 0);
        bltcanvas(c);
        paint();
    }

    bool dispatch(cinevent_t & e, union_t &) override {
        cindetail_t const & d = e.getdetail();
        if (e.getkind() == cik_key && (d.words[2] & 1u) != 0) {
            cinkey_t const k = d.getkey();
            if (k.ch == 'q') done_ = true;
            key_ = "ch=" + (k.ch >= 32 && k.ch < 127 ? std::string(1, char(k.ch)) : std::string("-")) +
                   " code=" + hex(k.keycode) + " mods=" + std::to_string(k.modifiers) + " #" + std::to_string(++keys_);
        } else if (e.getkind() == cik_mouse) {
            mouse_ = std::to_string(d.words[0]) + "," + std::to_string(d.words[1]) +
                     " buttons=" + std::to_string(d.words[3]) + " action=" + std::to_string(d.words[5]);
        } else if (e.getkind() == cik_signal) {
            // A close, log-off or shut-down signal (the terminal hung up).
            done_ = true;
            return true;
        } else if (e.getkind() == cik_resize) {
            size_ = std::to_string(d.words[0]) + "x" + std::to_string(d.words[1]);
        } else {
            return true;
        }
        draw();
        return true;
    }

    bool finished() const { return done_; }

private:
    static void put(canvas_t & c, std::uint32_t row, std::string const & s) {
        if (!c.selectcell(0, row, 0)) return;
        c.puttext(coutcell_t(rgbpair_t(7, 0), 0), text(s));
    }

    std::string key_ = "none";
    std::string mouse_ = "none";
    std::string size_;
    std::uint32_t keys_ = 0;
    bool done_ = false;
};

// The program runs on its main thread wrapped in a library thread object,
// as the library's programs do.
class mainthread_t : public thread_t {
public:
    int result = 1;
    void threadproc() override {
        probe_t probe;
        if (!probe.isopened()) {
            std::fprintf(stderr, "screenprobe: no terminal\n");
            result = 2;
            return;
        }
        probe.draw();
        while (!probe.finished()) probe.pump();
        result = 0;
    }
};

}  // namespace

int main() {
    if (!kvn::initregistry()) {
        std::fprintf(stderr, "screenprobe: the registry did not start\n");
        return 1;
    }
    mainthread_t run;
    if (!run.execute()) return 1;
    return run.result;
}
