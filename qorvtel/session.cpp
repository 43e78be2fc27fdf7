// The session object: construction with the page state's defaults, copying,
// the state flags and the session key under the session lock.
#include "session.h"

#include "adt/files/adtdfs.h"
#include "dbautl.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// Holds the session lock for one scope.
class hold_t {
public:
    explicit hold_t(mutex_t & lock) : lock_(lock) { lock_.awaitlock(); }
    ~hold_t() { lock_.unlock(); }
    hold_t(hold_t const &) = delete;
    hold_t & operator=(hold_t const &) = delete;

private:
    mutex_t & lock_;
};

}  // namespace

session_t::session_t() : pump_t(0, 0, false), lock(false) { initstate(); }

session_t::session_t(config_t const & configuration) : pump_t(0, 0, false), config(configuration), lock(false) {
    initstate();
}

// The identity, the request queue and the wake line are left out of this list, so they are built
// fresh: the copy draws a number of its own and starts with no requests waiting. The mutex is new
// as well.
session_t::session_t(session_t const & other)
    : pump_t(other),
      flags(other.flags),
      adcount(other.adcount),
      resultpage(other.resultpage),
      printpage(other.printpage),
      dialindex(other.dialindex),
      hangindex(other.hangindex),
      startform(other.startform),
      config(other.config),
      webport(other.webport),
      webhost(other.webhost),
      reqhost(other.reqhost),
      locvalue(other.locvalue),
      dataset(other.dataset),
      community(other.community),
      donepage(other.donepage),
      servertag(other.servertag),
      hostident(other.hostident),
      diarydate(other.diarydate),
      eventform(other.eventform),
      calendar(other.calendar),
      eventlist(other.eventlist),
      user(other.user),
      current(other.current),
      download(other.download),
      searchmode(other.searchmode),
      lock(false) {
    // Only the source needs locking, since no other thread can know the object under construction
    // yet.
    hold_t hold(other.lock);
    sessionkey = other.sessionkey;
    setcookietext = other.setcookietext;
    activity = other.activity;
}

session_t & session_t::operator=(session_t const & other) {
    if (this == &other) return *this;
    pump_t::operator=(other);
    flags = other.flags;
    adcount = other.adcount;
    resultpage = other.resultpage;
    printpage = other.printpage;
    dialindex = other.dialindex;
    hangindex = other.hangindex;
    startform = other.startform;
    config = other.config;
    webport = other.webport;
    webhost = other.webhost;
    reqhost = other.reqhost;
    locvalue = other.locvalue;
    dataset = other.dataset;
    community = other.community;
    donepage = other.donepage;
    servertag = other.servertag;
    hostident = other.hostident;
    diarydate = other.diarydate;
    eventform = other.eventform;
    calendar = other.calendar;
    eventlist = other.eventlist;
    user = other.user;
    current = other.current;
    download = other.download;
    searchmode = other.searchmode;
    // The guarded members travel through locals so that the two session locks are held one after
    // the other, never together. Two threads assigning a pair of sessions to each other in
    // opposite directions therefore cannot deadlock here.
    string_t key, cookie;
    dateline_t times;
    {
        hold_t hold(other.lock);
        key = other.sessionkey;
        cookie = other.setcookietext;
        times = other.activity;
    }
    hold_t hold(lock);
    sessionkey = key;
    setcookietext = cookie;
    activity = times;
    return *this;
}

// A thread waiting for a request is released by the cancelled queue, then told to end and joined.
// Only after that does the logout run, while all members still exist. The destructor is declared
// noexcept(false), so an exception from these steps may leave it.
session_t::~session_t() noexcept(false) {
    // The thread reads the members: it ends before they go.
    cancelqueue();
    if (!iscold()) {
        control(kvn::ctl_kill, false);
        join();
    }
    reset();
}

session_t const & session_t::sample() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race to it.
    static session_t const s;
    return s;
}

void session_t::setdefaultdataset() {
    dataset.province = s8("on");
    dataset.community = s8("on");
    dataset.npa = s8("905");
    dataset.category = s8("bus");
    // The first text repeats the code in dataset.community, the second is its label; change them
    // together.
    community = strstr_t(s8("on"), s8("Provincial"));
}

void session_t::setflag(std::uint32_t mask, bool on) noexcept {
    // A change another thread made between the read and the store is kept:
    // the store is retried from the word it finds.
    std::uint32_t word = flags.echo();
    for (;;) {
        // Setting mask 4 on the word 1 offers 5. If another thread has meanwhile stored 33, the
        // call returns 33, nothing is stored, and the next round offers 37.
        std::uint32_t const found = flags.test(word, on ? (word | mask) : (word & ~mask));
        if (found == word) return;
        word = found;
    }
}

string_t session_t::getsetcookie() const {
    hold_t hold(lock);
    // The returned string is constructed before hold is destroyed, so the member is read entirely
    // under the lock.
    return setcookietext;
}

string_t session_t::getsessionkey() const {
    hold_t hold(lock);
    return sessionkey;
}

void session_t::setsessionkey(string_t const & name, string_t const & key) {
    // No key, no cookie for the replies to set.
    string_t cookie;
    if (!key.isempty()) {
        cookie = name;
        cookie += s8("=");
        cookie += key;
        cookie += s8("; path=/; HttpOnly; SameSite=Strict");
    }
    // The cookie text is finished before the lock is taken, which keeps the hold short and lets
    // readers see key and cookie change together.
    hold_t hold(lock);
    sessionkey = key;
    setcookietext = cookie;
}

void session_t::markaccessed() {
    date_t const now = date_t::getnow(true);
    hold_t hold(lock);
    activity.setadate(now);
}

void session_t::markmodified() {
    date_t const now = date_t::getnow(true);
    hold_t hold(lock);
    activity.setmdate(now);
}

dateline_t session_t::getactivity() const {
    hold_t hold(lock);
    return activity;
}

bool session_t::isidle(period_t const & period) const {
    // A long transfer must not count as idleness, however old the recorded times are.
    if (hasflag(sf_sending)) return false;
    date_t const latest = getactivity().getmaximum(true, true);
    // With a last access at 10:00, a last modification at 10:05 and a period of 30 minutes, the
    // session turns idle once 10:35 has passed.
    return date_t(latest, period).haspassed();
}

bool session_t::updatewaiting() const {
    // The tests in memory come first, so the disk is looked at only when they leave the question
    // open.
    if (!islocalhost() || download.ishot()) return false;
    path_t home;
    if (!gethomepath(home)) return false;
    return diskfs_t(home).doesexist(file_t(home, s8("setup.new")));
}

bool session_t::isoutdated() {
    if (!islocalhost()) return false;
    if (servertag.isempty()) {
        string_t tag;
        bool const newer = querynewrelease(tag);
        servertag = tag;
        // Storing the result either way also clears a flag left from an earlier answer. The flag
        // is not part of sf_reset, so that mask does not drop it at logout.
        setflag(sf_outdated, newer);
    }
    return hasflag(sf_outdated);
}

bool session_t::resetuser() {
    // The workers are stopped before the project is closed under them, and the result is kept
    // aside so that closing happens whatever it is.
    bool const stopped = user.stopworkers(true);
    user.close();
    return stopped;
}
