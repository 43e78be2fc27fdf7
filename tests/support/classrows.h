// The rows of the library's class descriptors: for every class of the
// container, text, system and file areas (and the service classes that
// share their tables), of the storage built so far, of the telephony
// devices and of the network and web area, its number, its name without
// "_t", the three flags its value descriptor answers, the direct base
// getbt(0) answers (a handle number for the named locks, which derive from
// handles) and whether an element is destroyed through a virtual
// destructor. In registry order.
//
// Where the library mends a row, the row says what the library does and the
// comment beside it why.
#pragma once

#include <cstdint>

#include "adt/types/adtdef.h"

namespace kvntest {

// Holds expected answers as compile-time data, so tests can set what a class descriptor reports
// against a table that does not come from the registry itself. Each row is one aggregate, filled
// by position from a braced list, and classrowof finds a row by its number and hands back a
// pointer into the table. Nothing here calls the registry, so the rows can be read before
// initregistry or after finiregistry. Field order is part of the contract: the three flags in the
// middle are neighbouring bools, and swapping two of them would still compile while changing the
// meaning of every row.
struct classrow_t {
    // The key classrowof compares. It has to be unique in the table, because a second row with the
    // same number would never be found. Rows carry value numbers only; a handle has its own number
    // 1512 higher, the distance the startup tests check between each value descriptor and the
    // handle built after it, and gets no row here.
    kvn::typeid_t number;
    // Points at a string literal, so it lives as long as the program and nobody frees it. Compare
    // the characters, since == on two of these compares addresses. The registry's own type name
    // carries the suffix, so a check has to add it first: the row says "string" where the startup
    // test expects gettypename() to equal "string_t".
    char const * name;
    // Set in few rows, and each of those is comparable as well. It is stated per class and cannot
    // be worked out from the other columns: palette has it although its base string does not, and
    // although palette has a virtual destructor, while plain rows such as pos have neither a
    // virtual destructor nor this flag.
    bool memsetable;
    // Does not follow from the base in either direction, so a new row needs its own answer. Vector
    // is comparable while its base array is not, and variant is not comparable while its base
    // vector is. The locks show the same: basiclock is true, the mutex, guard, cond and gate built
    // on it are false, and watch on the same base is true again.
    bool comparable;
    // Independent of comparable: list is serializable but not comparable, file is comparable but
    // not serializable. A derived class can also lose it, as along the chain string true, path
    // true, file false, so it must not be copied from the base's row.
    bool serializable;
    // Only one step up; the full ancestry comes from looking up each base in turn. For folder that
    // goes file, path, string, buffer and then tid_none, where it stops. A walk must also stop
    // when classrowof gives null, because the named locks lead to a handle number without a row:
    // csect goes to nguard, and nguard to tid_guard_p. The base's row may stand later in the
    // table, as vector does for tags, so a single forward pass cannot count on having seen it.
    kvn::typeid_t base;
    // False only in rows whose base is tid_none, such as pos, token, bias and rgbcol, though
    // tid_none alone does not imply it: buffer has no base and is true. C++ makes a destructor
    // virtual as soon as the base's is, so a class derived from a row with true here must say true
    // as well.
    bool virtualdtor;
};

// clang-format off
inline constexpr classrow_t classrows[] = {
    {kvn::tid_tags, "tags", false, false, false, kvn::tid_vector, true},
    {kvn::tid_bitstr, "bitstr", false, true, true, kvn::tid_buffer, true},
    {kvn::tid_list, "list", false, false, true, kvn::tid_none, true},
    {kvn::tid_pos, "pos", false, true, true, kvn::tid_none, false},
    {kvn::tid_poslot, "poslot", false, true, true, kvn::tid_none, false},
    {kvn::tid_dlist, "dlist", false, false, true, kvn::tid_slist, true},
    {kvn::tid_pool, "pool", false, false, false, kvn::tid_dlist, true},
    {kvn::tid_heap, "heap", false, true, false, kvn::tid_memory, true},
    {kvn::tid_pair, "pair", false, true, true, kvn::tid_tuple, true},
    {kvn::tid_path, "path", false, true, true, kvn::tid_string, true},
    {kvn::tid_file, "file", false, true, false, kvn::tid_path, true},
    {kvn::tid_folder, "folder", false, true, false, kvn::tid_file, true},
    {kvn::tid_slist, "slist", false, false, true, kvn::tid_list, true},
    {kvn::tid_dir, "dir", false, false, false, kvn::tid_tree, true},
    {kvn::tid_diskfs, "diskfs", false, true, false, kvn::tid_none, true},
    {kvn::tid_token, "token", false, true, false, kvn::tid_none, false},
    {kvn::tid_nstring, "nstring", false, true, false, kvn::tid_string, true},
    {kvn::tid_bias, "bias", true, true, true, kvn::tid_none, false},
    {kvn::tid_tree, "tree", false, false, true, kvn::tid_list, true},
    {kvn::tid_stack, "stack", false, false, true, kvn::tid_slist, true},
    {kvn::tid_drive, "drive", false, true, false, kvn::tid_none, true},
    {kvn::tid_disk, "disk", false, true, false, kvn::tid_none, true},
    {kvn::tid_queue, "queue", false, false, true, kvn::tid_slist, true},
    {kvn::tid_deque, "deque", false, false, true, kvn::tid_dlist, true},
    {kvn::tid_array, "array", false, false, false, kvn::tid_none, true},
    {kvn::tid_union, "union", false, true, true, kvn::tid_none, true},
    {kvn::tid_variant, "variant", false, false, true, kvn::tid_vector, true},
    {kvn::tid_tuple, "tuple", false, true, true, kvn::tid_none, true},
    {kvn::tid_vector, "vector", false, true, true, kvn::tid_array, true},
    {kvn::tid_buffer, "buffer", false, true, true, kvn::tid_none, true},
    {kvn::tid_matrix, "matrix", false, false, true, kvn::tid_array, true},
    {kvn::tid_lattix, "lattix", false, false, true, kvn::tid_array, true},
    {kvn::tid_triple, "triple", false, true, true, kvn::tid_tuple, true},
    {kvn::tid_filer, "filer", false, true, false, kvn::tid_none, true},
    {kvn::tid_string, "string", false, true, true, kvn::tid_buffer, true},
    {kvn::tid_bitset, "bitset", false, true, true, kvn::tid_bitstr, true},
    {kvn::tid_finger, "finger", false, true, false, kvn::tid_strmbuf, true},
    {kvn::tid_strmbuf, "strmbuf", false, true, false, kvn::tid_buffer, true},
    {kvn::tid_srchtree, "srchtree", false, false, false, kvn::tid_bintree, true},
    {kvn::tid_bintree, "bintree", false, false, true, kvn::tid_list, true},
    {kvn::tid_cache, "cache", false, false, false, kvn::tid_srchtree, true},
    {kvn::tid_binset, "binset", false, true, true, kvn::tid_srchtree, true},
    {kvn::tid_property, "property", false, true, true, kvn::tid_path, true},
    {kvn::tid_environ, "environ", false, true, true, kvn::tid_property, true},
    {kvn::tid_profile, "profile", false, false, true, kvn::tid_tree, true},
    {kvn::tid_stdio, "stdio", false, false, false, kvn::tid_none, true},
    {kvn::tid_streak, "streak", false, true, false, kvn::tid_filer, true},
    {kvn::tid_poolbuf, "poolbuf", false, true, false, kvn::tid_buffer, true},
    {kvn::tid_thread, "thread", false, true, false, kvn::tid_none, true},
    {kvn::tid_atom, "atom", false, true, false, kvn::tid_none, true},
    {kvn::tid_spinlock, "spinlock", false, true, false, kvn::tid_atomval, true},
    {kvn::tid_basiclock, "basiclock", false, true, false, kvn::tid_atom, true},
    {kvn::tid_shmlock, "shmlock", false, true, false, kvn::tid_shmatom, true},
    {kvn::tid_mutex, "mutex", false, false, false, kvn::tid_basiclock, true},
    {kvn::tid_guard, "guard", false, false, false, kvn::tid_basiclock, true},
    {kvn::tid_cond, "cond", false, false, false, kvn::tid_basiclock, true},
    {kvn::tid_gate, "gate", false, false, false, kvn::tid_basiclock, true},
    {kvn::tid_barr, "barr", false, false, false, kvn::tid_cond, true},
    {kvn::tid_date, "date", false, true, true, kvn::tid_none, true},
    {kvn::tid_sema, "sema", false, false, false, kvn::tid_gate, true},
    {kvn::tid_period, "period", false, true, true, kvn::tid_none, true},
    {kvn::tid_schedule, "schedule", false, false, false, kvn::tid_none, true},
    {kvn::tid_watch, "watch", false, true, false, kvn::tid_basiclock, true},
    {kvn::tid_ref, "ref", false, true, true, kvn::tid_none, true},
    {kvn::tid_natom, "natom", false, true, false, kvn::tid_atom_p, true},
    {kvn::tid_nmutex, "nmutex", false, true, false, kvn::tid_mutex_p, true},
    {kvn::tid_nguard, "nguard", false, true, false, kvn::tid_guard_p, true},
    {kvn::tid_ncond, "ncond", false, true, false, kvn::tid_cond_p, true},
    {kvn::tid_ngate, "ngate", false, true, false, kvn::tid_gate_p, true},
    {kvn::tid_nsema, "nsema", false, true, false, kvn::tid_sema_p, true},
    {kvn::tid_nbarr, "nbarr", false, true, false, kvn::tid_barr_p, true},
    {kvn::tid_nwatch, "nwatch", false, true, false, kvn::tid_watch_p, true},
    {kvn::tid_task, "task", false, false, false, kvn::tid_none, true},
    {kvn::tid_job, "job", false, false, false, kvn::tid_thread, true},
    {kvn::tid_csect, "csect", false, true, false, kvn::tid_nguard, true},
    {kvn::tid_atomval, "atomval", false, true, false, kvn::tid_none, true},
    {kvn::tid_atomhdl, "atomhdl", false, true, false, kvn::tid_none, true},
    {kvn::tid_dicotree, "dicotree", false, false, true, kvn::tid_bintree, true},
    {kvn::tid_binmap, "binmap", false, false, true, kvn::tid_dicotree, true},
    {kvn::tid_currency, "currency", false, true, false, kvn::tid_none, true},
    {kvn::tid_opaque, "opaque", false, true, false, kvn::tid_ref, true},
    {kvn::tid_catalog, "catalog", false, false, false, kvn::tid_binmap, true},
    {kvn::tid_spoff, "spoff", false, true, true, kvn::tid_none, false},
    {kvn::tid_cellar, "cellar", false, true, false, kvn::tid_streak, true},
    {kvn::tid_ptroff, "ptroff", false, true, true, kvn::tid_none, false},
    {kvn::tid_hdloff, "hdloff", false, true, true, kvn::tid_none, false},
    {kvn::tid_memory, "memory", false, true, false, kvn::tid_none, true},
    {kvn::tid_oid, "oid", false, true, true, kvn::tid_none, true},
    {kvn::tid_cellbuf, "cellbuf", false, true, false, kvn::tid_buffer, true},
    {kvn::tid_databuf, "databuf", false, true, false, kvn::tid_buffer, true},
    {kvn::tid_packetbuf, "packetbuf", false, true, true, kvn::tid_buffer, true},
    {kvn::tid_pospos, "pospos", false, true, true, kvn::tid_none, false},
    {kvn::tid_cipher, "cipher", false, true, false, kvn::tid_buffer, true},
    {kvn::tid_terminal, "terminal", false, false, false, kvn::tid_none, true},
    {kvn::tid_fileterm, "fileterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_vduterm, "vduterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_kbdterm, "kbdterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_conio, "conio", false, false, false, kvn::tid_none, true},
    {kvn::tid_canvas, "canvas", false, true, false, kvn::tid_lattix, true},
    {kvn::tid_cinevent, "cinevent", true, true, true, kvn::tid_none, false},
    {kvn::tid_coutcell, "coutcell", true, true, true, kvn::tid_none, false},
    {kvn::tid_rgbcol, "rgbcol", true, true, false, kvn::tid_none, false},
    {kvn::tid_console, "console", false, false, false, kvn::tid_conio, true},
    {kvn::tid_keymap, "keymap", false, false, false, kvn::tid_none, true},
    {kvn::tid_palette, "palette", true, true, true, kvn::tid_string, true},
    {kvn::tid_ttyterm, "ttyterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_fifoterm, "fifoterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_address, "address", false, false, false, kvn::tid_map, true},
    {kvn::tid_socket, "socket", false, false, false, kvn::tid_none, true},
    {kvn::tid_asockterm, "asockterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_csockterm, "csockterm", false, false, false, kvn::tid_terminal, true},
    {kvn::tid_fmstate, "fmstate", false, true, true, kvn::tid_string, true},
    {kvn::tid_fmrule, "fmrule", false, true, true, kvn::tid_union, true},
    {kvn::tid_fmscript, "fmscript", false, true, true, kvn::tid_binset, true},
    {kvn::tid_fmaction, "fmaction", false, false, true, kvn::tid_none, true},
    {kvn::tid_process, "process", false, false, false, kvn::tid_none, true},
    {kvn::tid_program, "program", false, false, false, kvn::tid_none, true},
    {kvn::tid_stream, "stream", false, true, false, kvn::tid_streak, true},
    {kvn::tid_pipeterm, "pipeterm", false, false, false, kvn::tid_terminal, true},
    // A callback holds a virtual table and counted cookies: never cleared
    // or copied as raw bytes, so not memsetable.
    {kvn::tid_callback, "callback", false, false, true, kvn::tid_none, true},
    {kvn::tid_stdcbk, "stdcbk", false, false, true, kvn::tid_callback, true},
    {kvn::tid_mqueue, "mqueue", false, true, false, kvn::tid_queue, true},
    {kvn::tid_pump, "pump", false, true, false, kvn::tid_thread, true},
    {kvn::tid_mapnode, "mapnode", false, true, true, kvn::tid_vector, true},
    {kvn::tid_map, "map", false, true, true, kvn::tid_vector, true},
    {kvn::tid_shmem, "shmem", false, true, false, kvn::tid_none, true},
    {kvn::tid_shmatom, "shmatom", false, true, false, kvn::tid_shmem, true},
    {kvn::tid_shmutex, "shmutex", false, false, false, kvn::tid_shmlock, true},
    {kvn::tid_shmguard, "shmguard", false, false, false, kvn::tid_shmlock, true},
    {kvn::tid_shmcond, "shmcond", false, false, false, kvn::tid_shmlock, true},
    {kvn::tid_shmgate, "shmgate", false, false, false, kvn::tid_shmlock, true},
    {kvn::tid_shmsema, "shmsema", false, false, false, kvn::tid_shmgate, true},
    {kvn::tid_shmbarr, "shmbarr", false, false, false, kvn::tid_shmcond, true},
    {kvn::tid_dateline, "dateline", false, true, true, kvn::tid_none, true},
    {kvn::tid_service, "service", false, true, false, kvn::tid_pump, true},
    {kvn::tid_server, "server", false, true, false, kvn::tid_pump, true},
    {kvn::tid_servlet, "servlet", false, true, false, kvn::tid_server, true},
    {kvn::tid_rpcsvc, "rpcsvc", false, true, false, kvn::tid_service, true},
    {kvn::tid_rpcsvr, "rpcsvr", false, true, false, kvn::tid_servlet, true},
    {kvn::tid_rpccli, "rpccli", false, false, false, kvn::tid_none, true},
    {kvn::tid_counter, "counter", false, true, true, kvn::tid_none, true},
    {kvn::tid_ustring, "ustring", false, true, true, kvn::tid_string, true},
    {kvn::tid_datestr, "datestr", false, true, false, kvn::tid_string, true},
    {kvn::tid_strid, "strid", false, true, true, kvn::tid_none, true},
    {kvn::tid_strstr, "strstr", false, true, true, kvn::tid_none, true},
    {kvn::tid_stritem, "stritem", false, true, true, kvn::tid_none, true},
    {kvn::tid_config, "config", false, true, true, kvn::tid_map, true},
    {kvn::tid_dbfile, "dbfile", false, true, false, kvn::tid_filemem, true},
    {kvn::tid_filemem, "filemem", false, true, false, kvn::tid_file, true},
    {kvn::tid_rgbpair, "rgbpair", true, true, false, kvn::tid_none, false},
    {kvn::tid_zipper, "zipper", false, true, false, kvn::tid_buffer, true},
    {kvn::tid_tblnode, "tblnode", false, true, false, kvn::tid_vector, true},
    {kvn::tid_tblnodex, "tblnodex", false, true, false, kvn::tid_tblnode, true},
    {kvn::tid_tbldir, "tbldir", false, true, false, kvn::tid_vector, true},
    {kvn::tid_tblcache, "tblcache", false, false, false, kvn::tid_dlist, true},
    {kvn::tid_blob, "blob", false, true, false, kvn::tid_table, true},
    {kvn::tid_dbase, "dbase", false, true, false, kvn::tid_table, true},
    {kvn::tid_table, "table", false, true, false, kvn::tid_vector, true},
    {kvn::tid_workspace, "workspace", false, true, false, kvn::tid_cellar, true},
    {kvn::tid_tone, "tone", false, true, false, kvn::tid_none, true},
    {kvn::tid_lineapp, "lineapp", false, true, false, kvn::tid_none, true},
    {kvn::tid_linedev, "linedev", false, true, false, kvn::tid_pump, true},
    {kvn::tid_md56xdev, "md56xdev", false, true, false, kvn::tid_vmodem, true},
    {kvn::tid_vmodem, "vmodem", false, true, false, kvn::tid_linedev, true},
    {kvn::tid_vm536ep, "vm536ep", false, true, false, kvn::tid_vmodem, true},
    {kvn::tid_cgitext, "cgitext", false, true, true, kvn::tid_string, true},
    {kvn::tid_cgienv, "cgienv", false, true, true, kvn::tid_environ, true},
    {kvn::tid_htmlinfo, "htmlinfo", false, true, false, kvn::tid_none, true},
    {kvn::tid_cgiweb, "cgiweb", false, false, false, kvn::tid_stdio, true},
    {kvn::tid_cgihdr, "cgihdr", false, true, false, kvn::tid_string, true},
};
// clang-format on

// The row of number n; null when no row names it.
constexpr classrow_t const * classrowof(kvn::typeid_t n) noexcept {
    // Scans from the front and stops at the first match: for tid_bitstr the tags row fails and the
    // second row is returned, so the result is &classrows[1]. The scan assumes no numeric order,
    // which the table does not promise, so a binary search could not simply replace it. The loop
    // variable must stay a reference. With a copy, &r would point at a local that is gone on
    // return, whereas now it points into the table and stays valid for the whole run.
    for (classrow_t const & r : classrows)
        if (r.number == n) return &r;
    // An ordinary outcome, not an error: tid_none, handle numbers such as tid_guard_p and plain
    // types such as tid_int4 have no row. Callers going through all registered numbers therefore
    // have to test the pointer before using it. In a constant expression, dereferencing this null
    // stops the compilation instead of failing at run time.
    return nullptr;
}

}  // namespace kvntest
