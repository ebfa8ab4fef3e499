/*
 * Looks up channel-input keywords in one table of spellings and integer codes. Synonyms are
 * separate rows that share a code. chan_keyword_code skips leading blanks and reads the first
 * word, which ends at a blank, tab, line end or the string's end. It compares that word, in any
 * case, with each row of the same length; on a match it trims the word off the line and returns
 * the code. chan_keyword_name searches the same table the other way, so a code with synonyms gives
 * back the first spelling listed.
 */
#include "channel/chan_keywords.h"

#include <cstring>

#include "core/text.h"

namespace {

// One table row. Codes need not be unique, but each spelling is matched on its own.
struct keyword_entry {
    const char* word;
    int code;
};

// Synonyms follow their first word and share its code.
const keyword_entry kKeywords[] = {
    {"ALPHA", kChanAlpha},
    {"BETA", kChanBeta},
    {"THETA", kChanTheta},
    {"DX", kChanDx},
    {"LINKS", kChanLinks},
    {"MAXNODES", kChanMaxnodes},
    {"CONNECT", kChanConnect},
    {"LINK", kChanLink},
    {"NODES", kChanNodes},
    {"NODE", kChanNode},
    {"TRAPEZOID", kChanTrapezoid},
    {"SUBSURFACE_TRAPEZOID", kChanSubsurfaceTrapezoid},
    {"TRAPEZOID_SUBSURFACE", kChanSubsurfaceTrapezoid},
    {"TRAP_ERODE", kChanTrapErode},
    {"TRAPEZOID_ERODE", kChanTrapErode},
    {"TRAPEZOID_SUBSURFACE_ERODE", kChanTrapSubsurfaceErode},
    {"TRAPEZOID_ERODE_SUBSURFACE", kChanTrapSubsurfaceErode},
    {"SUBSURFACE_TRAP_ERODE", kChanTrapSubsurfaceErode},
    {"BREAKPOINT", kChanBreakpoint},
    {"SUBSURFACE_BREAKPOINT", kChanSubsurfaceBreakpoint},
    {"BREAKPOINT_SUBSURFACE", kChanSubsurfaceBreakpoint},
    {"BREAK_ERODE", kChanBreakErode},
    {"BREAKPOINT_ERODE", kChanBreakErode},
    {"BREAKPOINT_SUBSURFACE_ERODE", kChanBreakSubsurfaceErode},
    {"BREAKPOINT_ERODE_SUBSURFACE", kChanBreakSubsurfaceErode},
    {"LAKE", kChanLake},
    {"STRUCTURE", kChanStructure},
    {"ERODIBLE", kChanErodible},
    {"ERODE", kChanErodible},
    {"SUBSURFACE", kChanSubsurface},
    {"MANNINGS_N", kChanManningsN},
    {"MAX_EROSION", kChanMaxErosion},
    {"GW_BED_CONDUCTIVITY", kChanKRiver},
    {"K_RIVER", kChanKRiver},
    {"GW_BED_THICKNESS", kChanMRiver},
    {"M_RIVER", kChanMRiver},
    {"DISPERSION_COEFF", kChanDispersionCoeff},
    {"DECAY_COEFF", kChanDecayCoeff},
    {"NUM_OUTLETS", kChanNumOutlets},
    {"ELEV", kChanElev},
    {"XSEC", kChanXsec},
    {"BOTTOM_WIDTH", kChanBottomWidth},
    {"BANKFULL_DEPTH", kChanBankfullDepth},
    {"SIDE_SLOPE", kChanSideSlope},
    {"X_Y", kChanXY},
    {"POINTSOURCE", kChanPointsource},
    {"PUMPTO", kChanPumpto},
    {"NPAIRS", kChanNpairs},
    {"NUM_INTERP", kChanNumInterp},
    {"X1", kChanX1},
    {"MINWSE", kChanMinwse},
    {"INITWSE", kChanInitwse},
    {"MAXWSE", kChanMaxwse},
    {"NUMPTS", kChanNumpts},
    {"MLAKE", kChanMlake},
    {"NUMSTRUCTS", kChanNumstructs},
    {"STRUCTTYPE", kChanStructtype},
    {"UPINVERT", kChanUpinvert},
    {"DOWNINVERT", kChanDowninvert},
    {"INLET_DISCH_COEFF", kChanInletDischCoeff},
    {"REV_FLOW_DISCH_COEFF", kChanRevFlowDischCoeff},
    {"SLOPE", kChanSlope},
    {"LENGTH", kChanLength},
    {"WIDTH", kChanWidth},
    {"HEIGHT", kChanHeight},
    {"DIAMETER", kChanDiameter},
    {"ROUGH_COEFF", kChanRoughCoeff},
    {"A_VALUE", kChanAValue},
    {"B_VALUE", kChanBValue},
    {"CREST_LENGTH", kChanCrestLength},
    {"CREST_LOW_ELEV", kChanCrestLowElev},
    {"CREST_LOW_LOC", kChanCrestLowLoc},
    {"DISCHARGE_COEFF_FORWARD", kChanDischargeCoeffForward},
    {"DISCHARGE_COEFF_REVERSE", kChanDischargeCoeffReverse},
    {"STEEP_SLOPE", kChanSteepSlope},
    {"SHALLOW_SLOPE", kChanShallowSlope},
    {"STREAMCELLS", kChanStreamcells},
    {"NUMNODES", kChanNumnodes},
    {"CELLIJ", kChanCellij},
    {"LINKNODE", kChanLinknode},
};

// The terminator counts as a word end, so the scan stops at the string's end. '\r' also ends a
// word, but the leading skip does not pass over it.
inline bool ends_word(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

int chan_keyword_code(char* line) {
    if (line == nullptr) return kChanNone;
    size_t p = 0;
    while (line[p] == ' ' || line[p] == '\t' || line[p] == '\n') ++p;
    size_t end = p;
    while (!ends_word(line[end])) ++end;
    const size_t len = end - p;
    // An empty or all-blank line, or one whose first unskipped character is '\r', gives a
    // zero-length word and matches nothing.
    if (len == 0) return kChanNone;
    for (const keyword_entry& k : kKeywords) {
        // The length test makes the match exact: for the input "node", len is 4, so the 5-letter
        // row "NODES" is passed over and the row "NODE" matches. Row order therefore never decides
        // between prefixes.
        if (std::strlen(k.word) == len && same_text_any_case(line + p, k.word, len)) {
            // The line is only changed on a match; end is the offset just past the word, counted
            // from the line's start.
            cut_front(line, static_cast<int>(end));
            return k.code;
        }
    }
    // An unknown word leaves the line untouched.
    return kChanNone;
}

const char* chan_keyword_name(int code) {
    for (const keyword_entry& k : kKeywords) {
        if (k.code == code) return k.word;
    }
    // A code with no row gives an empty name rather than null.
    return "";
}
