// The table of built-in function names and their ids.
#include "Interp.h"
#include <algorithm>
#include <mutex>

namespace
{
// Looks up the id of a built-in function from its name and reports how many table rows there are.
// The first lookup sorts the table in place, and later lookups run a binary search on the sorted
// rows. The sort must come before any search, so scriptBuiltinId goes through sortTable each time,
// and the once flag makes the repeats cheap. After the sort nothing here writes to the table, so
// several threads can search it at once. An unknown name gives 0, which no row uses as its id.
struct BuiltinName
{
    // Points at a string literal, so it stays valid for the whole run and sorting moves just the
    // pointer. Names must stay unique: std::sort promises no order among equal names, so with two
    // rows of one name the id found would be unspecified.
    const char* name;
    // Travels with its name when the rows are sorted, so a row's position says nothing about its
    // id. Ids start at 1 to keep 0 free for "not found". They need not be consecutive: 150 follows
    // 148 in the table.
    int id;
};

// Ids decide the action; the table is sorted by name once at first use.
BuiltinName builtinTable[] = {
    { "scanf", 1 }, { "printf", 2 }, { "cprintf", 3 }, { "fscanf", 4 }, { "fprintf", 5 }, { "sscanf", 6 }, { "sprintf", 7 },
    { "scriptactionmessage", 8 }, { "scriptcountalarmstack", 9 }, { "scriptcountmqttmessages", 10 },
    { "scriptgetalarmstackoption", 11 }, { "scriptgetdatabaseinfo", 12 }, { "scriptmqttconnect", 13 },
    { "scriptmqttgetmessage", 14 }, { "scriptmqttmessagesclear", 15 }, { "scriptmqttpublish", 16 },
    { "scriptmqttsubscribe", 17 }, { "scriptpluginmodechange", 18 }, { "scriptpluginselect", 19 },
    { "scriptpopalarmstack", 20 }, { "scriptpopalarmstackindex", 21 }, { "scriptsegmentselect", 22 },
    { "scriptsenddebugmessage", 23 }, { "scriptcamerachange", 24 }, { "setdigitalpin", 25 }, { "getfloatsysvar", 26 },
    { "setfloatsysvar", 27 }, { "getintsysvar", 28 }, { "setintsysvar", 29 }, { "getstrsysvar", 30 },
    { "setstrsysvar", 31 }, { "exit", 32 }, { "system", 33 }, { "setjmp", 34 }, { "longjmp", 35 }, { "findfirst", 36 },
    { "findnext", 37 }, { "_lineno", 38 }, { "_filename", 39 }, { "_Errno", 40 }, { "sleep", 41 }, { "msticks", 42 },
    { "exec", 43 }, { "getsysvar", 44 }, { "setsysvar", 45 }, { "create_events", 46 }, { "delete_events", 47 },
    { "set_events", 48 }, { "retrieve_events", 49 }, { "create_semaphore", 50 }, { "delete_semaphore", 51 },
    { "obtain_semaphore", 52 }, { "release_semaphore", 53 }, { "playbackmask", 54 }, { "playbackfile", 55 },
    { "drive_info", 56 }, { "sysevent_read", 57 }, { "drive", 58 }, { "drive_pulse", 59 }, { "drive_multiple", 60 },
    { "sense", 61 }, { "sense_multiple", 62 }, { "nr_drive", 63 }, { "nr_sense", 64 }, { "open", 65 }, { "close", 66 },
    { "read", 67 }, { "write", 68 }, { "logger", 69 }, { "lseek", 70 }, { "ioctl", 71 }, { "fstat", 72 }, { "match", 73 },
    { "submatch", 74 }, { "nvread", 75 }, { "nvwrite", 76 }, { "va_pause", 77 }, { "vmd_trigger", 78 },
    { "playaudfile", 79 }, { "getchar", 80 }, { "putchar", 81 }, { "gets", 82 }, { "puts", 83 }, { "getch", 84 },
    { "putch", 85 }, { "clrscr", 86 }, { "cursor", 87 }, { "fopen", 88 }, { "fclose", 89 }, { "fgetc", 90 },
    { "fputc", 91 }, { "fgets", 92 }, { "fputs", 93 }, { "fread", 94 }, { "fwrite", 95 }, { "ftell", 96 },
    { "fseek", 97 }, { "ungetc", 98 }, { "rename", 99 }, { "rewind", 100 }, { "fflush", 101 }, { "remove", 102 },
    { "tmpfile", 103 }, { "tmpnam", 104 }, { "ferror", 105 }, { "feof", 106 }, { "clearerr", 107 }, { "fioctl", 108 },
    { "setvbuf", 109 }, { "isdigit", 110 }, { "isupper", 111 }, { "islower", 112 }, { "isalpha", 113 },
    { "isalnum", 114 }, { "isprint", 115 }, { "isspace", 116 }, { "toupper", 117 }, { "tolower", 118 },
    { "memcmp", 119 }, { "memcpy", 120 }, { "memset", 121 }, { "strcmp", 122 }, { "strcpy", 123 }, { "strncmp", 124 },
    { "strncpy", 125 }, { "strlen", 126 }, { "strcat", 127 }, { "strncat", 128 }, { "memchr", 129 }, { "strchr", 130 },
    { "strrchr", 131 }, { "strstr", 132 }, { "strtok", 133 }, { "strtok_r", 134 }, { "tlm_alarm_control", 135 },
    { "tlm_assign_port", 136 }, { "tlm_autopan_control", 137 }, { "tlm_aux_control", 138 }, { "tlm_define_zone", 139 },
    { "tlm_forward_raw_protocol_command", 140 }, { "tlm_lamps_control", 141 }, { "tlm_motion_control", 142 },
    { "tlm_motion_speed", 143 }, { "tlm_patrol_control", 144 }, { "tlm_preset_control", 145 },
    { "tlm_release_port", 146 }, { "tlm_select_monitor", 147 }, { "tlm_select_protocol", 148 },
    { "tlm_types_update", 150 }, { "tlm_wash_control", 151 }, { "tlm_wipe_control", 152 },
    { "tlm_pan_tilt_relative", 153 }, { "tlm_zoom_relative", 154 }, { "malloc", 155 }, { "calloc", 156 },
    { "free", 157 }, { "atof", 158 }, { "atoi", 159 }, { "atol", 160 }, { "asctime", 161 }, { "gmtime", 162 },
    { "gmtime_r", 163 }, { "localtime", 164 }, { "localtime_r", 165 }, { "mktime", 166 }, { "time", 167 },
    { "set_clock", 168 }, { "rand", 169 }, { "srand", 170 }, { "file_copy", 171 }, { "stricmp", 172 },
    { "strpad", 173 }, { "str_tolower", 174 }, { "str_toupper", 175 }, { "strn_tolower", 176 },
    { "strn_toupper", 177 }, { "strtrim", 178 }, { "strtriml", 179 }, { "strtrimlr", 180 }, { "strtrims", 181 },
    { "strtrimsl", 182 }, { "strtrimslr", 183 }, { "abs", 184 }, { "acos", 185 }, { "asin", 186 }, { "atan", 187 },
    { "ceil", 188 }, { "cos", 189 }, { "cosh", 190 }, { "exp", 191 }, { "fabs", 192 }, { "floor", 193 }, { "sin", 194 },
    { "sinh", 195 }, { "sqrt", 196 }, { "tan", 197 }, { "tanh", 198 }, { "log", 199 }, { "log10", 200 }, { "pow", 201 },
    { "atan2", 202 }, { "fileno", 203 }, { "record_alarm_pic", 204 }, { "record_pic", 205 },
    { "record_stored_pic", 206 }, { "delete_stored_pic", 207 }, { "send_mail", 208 }, { "device_ready", 209 },
    { "ping", 210 }, { "traceroute", 211 }, { "create_sysvar_group", 212 }, { "sv_create_numeric", 213 },
    { "sv_create_numeric_v", 214 }, { "sv_create_string", 215 }, { "sv_create_string_v", 216 },
    { "sv_create_string_array", 217 }, { "sv_create_string_array_v", 218 }, { "xml_doc_add_child", 219 },
    { "xml_doc_clean_buffer", 220 }, { "xml_doc_create", 221 }, { "xml_doc_delete", 222 },
    { "xml_doc_from_buffer", 223 }, { "xml_doc_get_attr", 224 }, { "xml_doc_get_child", 225 },
    { "xml_doc_get_next_node", 226 }, { "xml_doc_get_node_name", 227 }, { "xml_doc_get_sibling", 228 },
    { "xml_doc_init_info", 229 }, { "xml_doc_parse", 230 }, { "xml_doc_release", 231 }, { "xml_doc_set_attr", 232 },
    { "xml_doc_to_string", 233 }, { "xml_doc_get_text", 234 }, { "xml_doc_set_text", 235 },
    { "xml_doc_remove_node", 236 }, { "read_coil_status", 237 }, { "read_input_status", 238 },
    { "read_holding_registers", 239 }, { "read_input_registers", 240 }, { "force_single_coil", 241 },
    { "preset_single_register", 242 }, { "force_multiple_coils", 243 }, { "preset_multiple_registers", 244 },
    { "report_slave_id", 245 }, { "modbus_init_rtu", 246 }, { "modbus_init_tcp", 247 },
    { "modbus_set_error_handling", 248 }, { "modbus_connect", 249 }, { "modbus_close", 250 },
    { "modbus_set_debug", 251 }, { "modbus_mapping_new", 252 }, { "modbus_mapping_free", 253 },
    { "modbus_init_listen_tcp", 254 }, { "modbus_listen", 255 }, { "modbus_manage_query", 256 },
    { "set_bits_from_byte", 257 }, { "set_bits_from_bytes", 258 }, { "get_byte_from_bits", 259 },
    { "ftpcli_create", 260 }, { "ftpcli_destroy", 261 }, { "ftpcli_connect", 262 }, { "ftpcli_cwd", 263 },
    { "ftpcli_pwd", 264 }, { "ftpcli_mkdir", 265 }, { "ftpcli_rmdir", 266 }, { "ftpcli_unlink", 267 },
    { "ftpcli_quit", 268 }, { "ftpcli_dir", 269 }, { "ftpcli_get", 270 }, { "ftpcli_put", 271 }, { "ftpcli_type", 272 },
    { "ftpcli_lcd", 273 }, { "lcd_add_line", 274 }, { "lcd_remove_line", 275 }, { "lcd_update_disable", 276 },
    { "lcd_update_line", 277 }, { "lcd_update_override", 278 }, { "zone_active", 279 }, { "zone_clear", 280 },
    { "zone_pulse", 281 }, { "profile_pulse", 282 }, { "atmel_read_reg", 283 }, { "dfile", 284 },
    { "cancel_audio_message", 285 }, { "restart", 286 }, { "sql_query", 287 }, { "evaluatetactors", 289 },
    { "evaluatetrack", 289 }, { "scaleandqualify", 290 }, { "mintwo", 291 }, { "maxtwo", 292 }, { "minthree", 293 },
    { "maxthree", 294 }, { "minfour", 295 }, { "maxfour", 296 }, { "trap", 297 }, { "updatewavetable", 298 },
    { "base64_decode", 299 }, { "base64_init_codes", 301 }, { "scriptdrawcommandstackadd", 302 },
    { "scriptdrawcommandstackclear", 303 }, { "scriptdrawcommandstackremove", 304 }, { "scriptcommandstackadd", 305 },
    { "scriptcommandstackclear", 306 }, { "scriptcommandstackcount", 307 }, { "scriptcommandstackremove", 308 },
};

// Shared by all callers and set once the sort has finished. A plain bool would let two first
// callers sort the same rows at the same time.
std::once_flag sorted;

void sortTable()
{
    // A thread that arrives while another is sorting waits here until the sort is done, and then
    // sees the sorted rows. This is what lets the search read the table without a lock of its own.
    std::call_once(sorted, [] {
        // The order is by byte value, not by alphabet: '_' comes before the lower-case letters and
        // capitals come before '_', so "_Errno" sorts ahead of "_filename", and "strtok" ahead of
        // "strtok_r" because a prefix is smaller. The search must compare in exactly this way, or
        // it would miss rows that exist.
        std::sort(std::begin(builtinTable), std::end(builtinTable),
                  [](const BuiltinName& a, const BuiltinName& b) { return std::strcmp(a.name, b.name) < 0; });
    });
}
}

// The match is exact and case-sensitive, so "Printf" gives 0 while "printf" gives 2. The name goes
// straight to strcmp, so it must be a non-null, zero-terminated string; an empty one is allowed
// and gives 0.
int scriptBuiltinId(const char* name)
{
    sortTable();
    // Finds the first row whose name is not less than the wanted one, in about nine comparisons
    // for some three hundred rows. The comparison takes a row on the left and a bare string on the
    // right, so no temporary row is needed.
    const auto* found = std::lower_bound(std::begin(builtinTable), std::end(builtinTable), name,
                                         [](const BuiltinName& e, const char* n) { return std::strcmp(e.name, n) < 0; });
    // lower_bound gives a place, not a match, so both tests are needed. "strcpyx" lands on
    // "stricmp", the next name in order, and the strcmp turns it down; a name after the last row
    // gives the end, which must not be dereferenced.
    if (found != std::end(builtinTable) && std::strcmp(found->name, name) == 0)
        return found->id;
    return 0;
}

namespace qnc
{
// Needs no sort, since sorting moves rows but doesn't change their number. The array's size is
// known at compile time, so a new row is counted by itself. Because the ids have gaps, the result
// is not the highest id and can't serve as a bound for ids.
int builtinCount()
{
    return (int) std::size(builtinTable);
}
}
