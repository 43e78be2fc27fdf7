// The fixed table of type numbers is a stored and wire format: it is checked
// here against a transcription of its own, typed in below apart from the
// table file, together with the numbers that have no type.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "adt/types/adtddt.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

// Holds a hand-typed list of type numbers and names and checks the generated constants, the table
// file and the run-time type registry against it. The list is first compared row by row with the
// table file, and the other tests then use it as their reference. Two further lists, the gaps and
// the user types with their handles, let the tests account for the numbers that carry no type. The
// same arithmetic runs through all of it: a library type's handle is its number plus 1512, while a
// user type's handle is its number plus 256. The lists are constant and each test builds its own
// sets from them, so the tests can run in any order.
struct entry_t {
    std::int32_t number;
    char const * name;
};

// Every type of the library with its number, in number order.
entry_t const librarytypes[] = {
    {1, "bool1_t"},        {2, "int1_t"},          {3, "int2_t"},        {4, "int4_t"},         {5, "xint_t"},
    {6, "word1_t"},        {7, "word2_t"},         {8, "word4_t"},       {9, "xword_t"},        {10, "float4_t"},
    {11, "float8_t"},      {12, "xfloat_t"},       {13, "hdl_t"},        {14, "ptr_t"},         {15, "typeid_t"},
    {16, "card_t"},        {17, "ucard_t"},        {26, "config_t"},     {28, "dbfile_t"},      {29, "filemem_t"},
    {30, "zipper_t"},      {33, "tags_t"},         {34, "bitstr_t"},     {35, "list_t"},        {36, "pos_t"},
    {37, "poslot_t"},      {38, "dlist_t"},        {39, "pool_t"},       {40, "heap_t"},        {41, "pair_t"},
    {42, "path_t"},        {43, "file_t"},         {44, "folder_t"},     {45, "shmlock_t"},     {46, "slist_t"},
    {47, "dir_t"},         {48, "diskfs_t"},       {49, "token_t"},      {50, "nstring_t"},     {51, "bias_t"},
    {52, "tree_t"},        {53, "stack_t"},        {54, "drive_t"},      {55, "disk_t"},        {56, "queue_t"},
    {57, "deque_t"},       {58, "array_t"},        {59, "union_t"},      {60, "variant_t"},     {61, "tuple_t"},
    {62, "vector_t"},      {63, "buffer_t"},       {64, "matrix_t"},     {65, "lattix_t"},      {66, "triple_t"},
    {67, "filer_t"},       {68, "string_t"},       {69, "bitset_t"},     {70, "finger_t"},      {71, "strmbuf_t"},
    {72, "srchtree_t"},    {73, "bintree_t"},      {74, "cache_t"},      {75, "binset_t"},      {76, "property_t"},
    {77, "environ_t"},     {78, "profile_t"},      {79, "stdio_t"},      {80, "streak_t"},      {81, "poolbuf_t"},
    {82, "thread_t"},      {83, "atom_t"},         {84, "basiclock_t"},  {85, "mutex_t"},       {86, "guard_t"},
    {87, "cond_t"},        {88, "gate_t"},         {89, "barr_t"},       {90, "date_t"},        {91, "sema_t"},
    {92, "period_t"},      {93, "schedule_t"},     {94, "watch_t"},      {95, "ref_t"},         {96, "natom_t"},
    {97, "nmutex_t"},      {98, "nguard_t"},       {99, "ncond_t"},      {100, "ngate_t"},      {101, "nsema_t"},
    {102, "nbarr_t"},      {103, "nwatch_t"},      {104, "task_t"},      {105, "job_t"},        {106, "csect_t"},
    {107, "atomval_t"},    {108, "atomhdl_t"},     {109, "dicotree_t"},  {110, "binmap_t"},     {111, "currency_t"},
    {112, "opaque_t"},     {113, "catalog_t"},     {114, "spoff_t"},     {115, "cellar_t"},     {116, "ptroff_t"},
    {117, "hdloff_t"},     {118, "memory_t"},      {119, "oid_t"},       {120, "cellbuf_t"},    {121, "databuf_t"},
    {122, "packetbuf_t"},  {123, "pospos_t"},      {124, "cipher_t"},    {125, "terminal_t"},   {126, "fileterm_t"},
    {127, "vduterm_t"},    {128, "kbdterm_t"},     {129, "conio_t"},     {130, "canvas_t"},     {131, "cinevent_t"},
    {132, "coutcell_t"},   {133, "rgbcol_t"},      {134, "console_t"},   {135, "rgbpair_t"},    {136, "keymap_t"},
    {137, "palette_t"},    {138, "ttyterm_t"},     {139, "fifoterm_t"},  {140, "address_t"},    {141, "socket_t"},
    {142, "asockterm_t"},  {143, "csockterm_t"},   {144, "fmstate_t"},   {145, "fmrule_t"},     {146, "fmscript_t"},
    {147, "fmaction_t"},   {148, "process_t"},     {149, "program_t"},   {150, "stream_t"},     {151, "pipeterm_t"},
    {152, "callback_t"},   {153, "stdcbk_t"},      {154, "mqueue_t"},    {155, "pump_t"},       {156, "mapnode_t"},
    {157, "map_t"},        {158, "shmem_t"},       {159, "shmatom_t"},   {160, "shmutex_t"},    {161, "shmguard_t"},
    {162, "shmcond_t"},    {163, "shmgate_t"},     {164, "shmsema_t"},   {165, "shmbarr_t"},    {166, "dateline_t"},
    {167, "service_t"},    {168, "server_t"},      {169, "rpcsvc_t"},    {170, "rpcsvr_t"},     {171, "rpccli_t"},
    {172, "counter_t"},    {173, "ustring_t"},     {174, "datestr_t"},   {175, "strid_t"},      {176, "strstr_t"},
    {177, "servlet_t"},    {178, "stritem_t"},     {179, "spinlock_t"},  {433, "tblnode_t"},    {434, "tbldir_t"},
    {435, "tblcache_t"},   {436, "dbase_t"},       {437, "table_t"},     {438, "recordset_t"},  {439, "record_t"},
    {440, "field_t"},      {441, "datarow_t"},     {442, "dataset_t"},   {443, "watdir_t"},     {444, "watpage_t"},
    {445, "watcache_t"},   {446, "wattle_t"},      {447, "archive_t"},   {448, "workspace_t"},  {449, "blob_t"},
    {450, "tblnodex_t"},   {453, "storesvc_t"},    {454, "storesvr_t"},  {455, "storecli_t"},   {456, "storehndl_t"},
    {461, "depot_t"},      {718, "tone_t"},        {719, "lineapp_t"},   {720, "linedev_t"},    {721, "md56xdev_t"},
    {722, "npazone_t"},    {723, "vmodem_t"},      {724, "vm536ep_t"},   {725, "wavedev_t"},    {726, "sounddev_t"},
    {979, "cgitext_t"},    {980, "cgienv_t"},      {981, "webcli_t"},    {982, "htmlprop_t"},   {983, "htmlelem_t"},
    {984, "htmldoc_t"},    {985, "htmlinfo_t"},    {986, "cgiweb_t"},    {987, "webmsg_t"},     {988, "websvc_t"},
    {989, "websvr_t"},     {990, "cgihdr_t"},      {991, "mime_t"},      {992, "mimepart_t"},   {993, "mimetext_t"},
    {994, "mailmsg_t"},    {995, "mailsvc_t"},     {996, "mailsvr_t"},   {997, "mailcli_t"},    {1247, "point_t"},
    {1248, "rect_t"},      {1249, "cmdset_t"},     {1250, "view_t"},     {1251, "display_t"},   {1252, "rsize_t"},
    {1253, "dialog_t"},    {1254, "cmdtext_t"},    {1255, "cmditem_t"},  {1256, "menulist_t"},  {1257, "button_t"},
    {1258, "caption_t"},   {1259, "label_t"},      {1260, "frame_t"},    {1261, "window_t"},    {1262, "statusbar_t"},
    {1263, "scrollbar_t"}, {1264, "scroller_t"},   {1265, "menuitem_t"}, {1266, "menuview_t"},  {1267, "menubar_t"},
    {1268, "menubox_t"},   {1269, "background_t"}, {1270, "deskview_t"}, {1271, "shellview_t"}, {1272, "notice_t"},
    {1273, "textbox_t"},   {1274, "listbox_t"},    {1275, "dirbox_t"},   {1276, "folderbox_t"}, {1277, "outline_t"},
};

// The numbers below 1512 that have no type, as inclusive ranges.
std::pair<std::int32_t, std::int32_t> const unassigned[] = {
    {18, 25}, {27, 27}, {31, 32}, {180, 432}, {451, 452}, {457, 460}, {462, 717}, {727, 978}, {998, 1246}, {1278, 1511},
};

// The classes of the other deliverables, each with its handle.
std::pair<std::int32_t, std::int32_t> const usertypes[] = {
    {3025, 3281}, {3026, 3282}, {3027, 3283}, {3028, 3284}, {3029, 3285}, {3030, 3286}, {3031, 3287},
    {3032, 3288}, {3035, 3291}, {3036, 3292}, {3037, 3293}, {3038, 3294}, {3045, 3301}, {3048, 3304},
};

// The entries of the table file, with the suffix of a value type.
std::vector<std::pair<std::int32_t, std::string>> tablefile() {
    // Rows are appended in the order the table file lists them, so the caller can compare by
    // position as well as by content.
    std::vector<std::pair<std::int32_t, std::string>> rows;
// Both macros build the same row, because the split between plain types and classes is tested
// elsewhere through curator_t. The # operator turns the name into a literal and the adjacent "_t"
// is joined to it, so an entry (1, bool1) becomes the row 1, "bool1_t".
#define KVN_PLAIN(n, name) rows.emplace_back(n, #name "_t");
#define KVN_CLASS(n, name) rows.emplace_back(n, #name "_t");
#include "adt/types/adttid.def"
    return rows;
}

// A set folds duplicates silently, so a number typed twice in the list would not show here. The
// strictly ascending check in NumbersAndNamesAreUniqueAndAscending is what catches that.
std::set<std::int32_t> assignednumbers() {
    std::set<std::int32_t> s;
    for (auto const & e : librarytypes) s.insert(e.number);
    return s;
}

}  // namespace

// A handful of constants written out, so a shifted table cannot pass by
// shifting the transcription along with it.
static_assert(tid_bool1 == 1 && tid_ucard == 17 && tid_typeid == 15 && tid_xfloat == 12);
static_assert(tid_config == 26 && tid_string == 68 && tid_buffer == 63 && tid_ref == 95);
// These pairs sit on the edges of gaps: 179 is the last number before the gap that ends at 432,
// 433 the first after it, and 461 and 718 enclose the gap 462 to 717. An entry added or lost
// before an edge would move it.
static_assert(tid_spinlock == 179 && tid_tblnode == 433 && tid_depot == 461 && tid_tone == 718);
static_assert(tid_cgitext == 979 && tid_mailcli == 997 && tid_point == 1247 && tid_outline == 1277);
// Handle numbers are the type number plus 1512: bool1 gives 1 + 1512 = 1513, config 26 + 1512 =
// 1538 and string 68 + 1512 = 1580.
static_assert(tid_bool1_p == 1513 && tid_ucard_p == 1529 && tid_config_p == 1538 && tid_string_p == 1580);
static_assert(tid_tblnode_p == 1945 && tid_tone_p == 2230 && tid_cgitext_p == 2491);
static_assert(tid_point_p == 2759 && tid_outline_p == 2789 && tid_ref_p == 1607);
// The reserved numbers separate the ranges: library types lie in 1 to 1511, their handles in 1513
// to 3023, and user types with their handles in 3025 to 3536.
static_assert(tid_reserved_sys == 1512 && tid_reserved_mid == 3024 && tid_reserved_end == 3537);

TEST(TypeTable, FileMatchesTheTranscriptionEntryForEntry) {
    auto const rows = tablefile();
    // This must be an ASSERT: the loop runs to rows.size() and indexes librarytypes with the same
    // i, so a longer table file would read past the end of the array.
    ASSERT_EQ(std::size(librarytypes), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Comparing by position pins the order too; two swapped rows fail even though the same
        // numbers and names are present.
        EXPECT_EQ(librarytypes[i].number, rows[i].first) << "entry " << i;
        EXPECT_EQ(std::string(librarytypes[i].name), rows[i].second) << "entry " << i;
    }
}

TEST(TypeTable, HoldsSeventeenPlainTypesAndTwoHundredThirtyThreeClasses) {
    int plain = 0, classes = 0;
    for (auto const & e : librarytypes) {
        // The two tests are independent rather than if and else, so a number claimed by both kinds
        // is counted twice and one claimed by neither is not counted. Either error upsets a total.
        if (curator_t::isplain(typeid_t(e.number))) ++plain;
        if (curator_t::isclass(typeid_t(e.number))) ++classes;
    }
    EXPECT_EQ(17, plain);
    EXPECT_EQ(233, classes);
}

TEST(TypeTable, NumbersAndNamesAreUniqueAndAscending) {
    std::set<std::string> names;
    // Starting at 0 with a strict comparison means the first number must be at least 1, and a
    // repeated number fails just as a descending one does.
    std::int32_t last = 0;
    for (auto const & e : librarytypes) {
        EXPECT_LT(last, e.number) << e.name;
        // The second member of insert's result is false when the name was already in the set.
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        last = e.number;
    }
}

TEST(TypeTable, AssignedAndUnassignedNumbersCoverOneTo1511Exactly) {
    auto const assigned = assignednumbers();
    std::map<std::int32_t, int> seen;
    // Each source adds one to its number's count, so a number that is both assigned and listed as
    // a gap ends at 2 and fails the last check.
    for (std::int32_t n : assigned) ++seen[n];
    for (auto const & [lo, hi] : unassigned)
        for (std::int32_t n = lo; n <= hi; ++n) ++seen[n];
    // With 1511 distinct keys, a smallest of 1 and a largest of 1511, no number between can be
    // absent: 250 assigned plus 1261 in the gaps. Stopping here on failure also keeps begin() and
    // rbegin() from being read on an empty map.
    ASSERT_EQ(1511u, seen.size());
    EXPECT_EQ(1, seen.begin()->first);
    EXPECT_EQ(1511, seen.rbegin()->first);
    for (auto const & [n, count] : seen) EXPECT_EQ(1, count) << n;
}

TEST(TypeTable, EveryTypeAndHandleLiesInItsRange) {
    for (auto const & e : librarytypes) {
        typeid_t const t = typeid_t(e.number);
        // For the last library type this gives 1277 + 1512 = 2789, still within the library's
        // range and now on the managed side.
        typeid_t const h = typeid_t(e.number + 1512);
        EXPECT_TRUE(curator_t::issdt(t)) << e.name;
        EXPECT_FALSE(curator_t::ismanaged(t)) << e.name;
        EXPECT_TRUE(curator_t::issdt(h)) << e.name;
        EXPECT_TRUE(curator_t::ismanaged(h)) << e.name;
    }
    for (auto const & [type, handle] : usertypes) {
        // User types use the shorter distance, for example 3025 + 256 = 3281, so adding 1512 to
        // one would leave the user range.
        EXPECT_EQ(type + 256, handle);
        EXPECT_TRUE(curator_t::isudt(typeid_t(type)));
        EXPECT_FALSE(curator_t::ismanaged(typeid_t(type)));
        EXPECT_TRUE(curator_t::isudt(typeid_t(handle)));
        EXPECT_TRUE(curator_t::ismanaged(typeid_t(handle)));
    }
}

// Nothing is registered under a number without a type: not the number, not
// the number plus 1512, and not a free number of the user range.
TEST(TypeTable, NumbersWithoutATypeHaveNoDescriptor) {
    std::vector<std::int32_t> free;
    for (auto const & [lo, hi] : unassigned)
        for (std::int32_t n = lo; n <= hi; ++n) {
            free.push_back(n);
            // The first gap number, 18, also yields 1530, and the last, 1511, yields 3023. The
            // reserved numbers 1512 and 3024 are therefore not in this list.
            free.push_back(n + 1512);
        }
    std::set<std::int32_t> used;
    // Both members of each pair go in, so 14 pairs take 28 numbers out of the 512 in the user
    // range and leave 484 to be tested as free.
    for (auto const & [type, handle] : usertypes) used.insert({type, handle});
    for (std::int32_t n = 3025; n <= 3536; ++n)
        if (!used.count(n)) free.push_back(n);
    for (std::int32_t n : free) {
        EXPECT_FALSE(curator_t::isvalid(typeid_t(n))) << n;
        EXPECT_FALSE(curator_t::isdefined(typeid_t(n))) << n;
        // The lookup has to raise rather than return some default descriptor, since it hands back
        // a reference and has no empty result to give.
        EXPECT_RAISES(err_typeid, curator_t::lookup(typeid_t(n))) << n;
    }
}

TEST(TypeTable, ThePlainTypesAreRegisteredUnderTheirNumbers) {
    for (auto const & e : librarytypes) {
        // Classes are skipped, so this test says nothing about whether their descriptors are
        // registered.
        if (!curator_t::isplain(typeid_t(e.number))) continue;
        // Checked with ASSERT before the lookup, because looking up an unregistered number raises
        // err_typeid.
        ASSERT_TRUE(curator_t::isvalid(typeid_t(e.number))) << e.name;
        curator_t const & d = curator_t::lookup(typeid_t(e.number));
        // The descriptor must report the number it was found under, which catches one filed in
        // another type's place.
        EXPECT_EQ(e.number, d.gettypeid()) << e.name;
        // The registered name includes the "_t" suffix, as the list does.
        EXPECT_TRUE(d.gettypename() == string_t(strhdl_t(e.name, 1, 0))) << e.name;
    }
}
