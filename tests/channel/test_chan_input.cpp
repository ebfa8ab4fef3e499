// The channel input file reader: the network it builds, its summary, its
// refusals of bad files, and the grid-stream file.
#include "channel_test_support.h"

#include "channel/channel_records.h"
#include "channel/chan_keywords.h"

namespace {

using chan_test::ChannelTest;
using chan_test::replaced;
using chan_test::three_link_file;

// Each row gives a line, the keyword code expected from it and what the line must hold afterwards.
// A recognised keyword is cut out of the line and everything after it stays, leading space
// included. A line with no keyword comes back unchanged with kChanNone.
TEST(ChanKeyword, WholeWordCaseInsensitiveAndRemovedFromTheLine) {
    struct row {
        const char* line;
        int code;
        const char* rest;
    };
    const row rows[] = {
        {"  link 7", kChanLink, " 7"},
        {"\tLINKS 3", kChanLinks, " 3"},
        {"Trapezoid_Subsurface", kChanSubsurfaceTrapezoid, ""},
        {"K_RIVER 1e-6", kChanKRiver, " 1e-6"},
        {"LINKAGE 3", kChanNone, "LINKAGE 3"},   // a longer word is no keyword
        {"LIN 3", kChanNone, "LIN 3"},
        {"", kChanNone, ""},
        {"X1,0.5 2", kChanNone, "X1,0.5 2"},     // the comma does not end a keyword
    };
    for (const row& r : rows) {
        // chan_keyword_code edits its argument in place, so each literal is first copied into a
        // writable buffer; 64 bytes is enough for every row.
        char line[64];
        std::snprintf(line, sizeof(line), "%s", r.line);
        EXPECT_EQ(chan_keyword_code(line), r.code) << r.line;
        EXPECT_STREQ(line, r.rest) << r.line;
    }
}

// Reads the three-link file and checks the arrays built from it. In every vector, slot 0 is
// padding, so link numbers index from 1. Two-dimensional arrays are indexed [node or point][link].
TEST_F(ChannelTest, ThreeLinkNetworkIsBuiltAndEchoed) {
    ASSERT_TRUE(read_channel(three_link_file())) << out_;
    run_state& r = rs();
    EXPECT_EQ(r.links, 3);
    // The most computational nodes of a link (MAXNODES 4 bounds them).
    EXPECT_EQ(r.maxnodes, 3);
    // The expected kinds are 4 for the trapezoid links 1 and 2 and 8 for the break-point link 3.
    EXPECT_EQ(r.ltype, (std::vector<int>{0, 4, 4, 8}));
    EXPECT_EQ(r.nx1, (std::vector<int>{0, 4, 3, 3}));
    // Computational nodes lie between points, so nx is nx1 minus one: link 1 has 4 points and
    // therefore 3 nodes.
    EXPECT_EQ(r.nx, (std::vector<int>{0, 3, 2, 2}));
    // Taken from the second field of each CONNECT card: links 1 and 2 drain to link 3, and link 3
    // has 0, which marks the outlet.
    EXPECT_EQ(r.dslink, (std::vector<int>{0, 3, 3, 0}));
    // The third field of "CONNECT 3 0 2 1 2" is the count 2, followed by the upstream links 1 and
    // 2. The other links list none.
    EXPECT_EQ(r.ndep, (std::vector<int>{0, 0, 0, 2}));
    EXPECT_EQ(r.uslinks[3][1], 1);
    EXPECT_EQ(r.uslinks[3][2], 2);
    EXPECT_DOUBLE_EQ(r.inv_n[1], 1.0 / 0.035);
    EXPECT_DOUBLE_EQ(r.dx[3], 20.0);
    // Node beds are the means of neighbouring points; the water stands at the bed.
    EXPECT_DOUBLE_EQ(r.bel[1][1], 103.5);
    // Node 3 of link 1 lies between the points at 102 and 101, giving 101.5.
    EXPECT_DOUBLE_EQ(r.bel[3][1], 101.5);
    // Node 2 of link 3 lies between its points at 100 and 99, giving 99.5.
    EXPECT_DOUBLE_EQ(r.bel[2][3], 99.5);
    EXPECT_DOUBLE_EQ(r.yp[2][3], 99.5);
    // Comes from the X_Y card on NODE 1 of link 1.
    EXPECT_DOUBLE_EQ(r.lnx[1][1], 5.0);
    EXPECT_DOUBLE_EQ(r.lny[1][1], 15.0);
    // The XSEC node's trapezoid on every point of its link.
    for (int k = 1; k <= 4; ++k) {
        // Only node 2 of link 1 carries XSEC, yet its bottom width, side slope and bankfull depth
        // are expected on all four points.
        EXPECT_DOUBLE_EQ(r.bottom[k][1], 2.0);
        EXPECT_DOUBLE_EQ(r.sslope[k][1], 1.5);
        EXPECT_DOUBLE_EQ(r.bankfull_dep[k][1], 1.2);
    }
    // Link 2's XSEC on its node 1 gives side slope 2.0 at point 3 as well.
    EXPECT_DOUBLE_EQ(r.sslope[3][2], 2.0);
    // The V-shaped section: one table for every node of link 3.
    EXPECT_EQ(r.num_xsec_tables, 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.table_num[k][3], 1);
    // NUM_INTERP 2 over the V's 2 m depth, from its bed at 0 up to its rims at 2, gives steps of 2
    // / 2 = 1 m.
    EXPECT_EQ(r.numhts[1], 2);
    EXPECT_DOUBLE_EQ(r.ht_spc[1], 1.0);
    // At 1 m depth the water spans x from 0.5 to 1.5, so the top width is 1.0. The triangle's area
    // is 0.5 × 1 × 1 = 0.5. Each wet side runs from (0.5, 1) to (1, 0), so the wetted perimeter is
    // 2√1.25.
    EXPECT_DOUBLE_EQ(r.xtw[1][1], 1.0);
    EXPECT_DOUBLE_EQ(r.xarea[1][1], 0.5);
    EXPECT_DOUBLE_EQ(r.xp[1][1], 2.0 * std::sqrt(1.25));
    // The conveyance is (1/n) · A · (A/P)^(2/3), using link 3's inverse roughness together with
    // the area and perimeter above.
    EXPECT_DOUBLE_EQ(r.xk[1][1], r.inv_n[3] * 0.5 * std::pow(0.5 / (2.0 * std::sqrt(1.25)), 2.0 / 3.0));
    // At the rim depth of 2 m the water spans the full width of 2, and the area is 2 × 2 / 2 = 2.
    EXPECT_DOUBLE_EQ(r.xtw[2][1], 2.0);
    EXPECT_DOUBLE_EQ(r.xarea[2][1], 2.0);

    // Each summary line only has to appear somewhere in the output; the test does not check their
    // order.
    for (const char* line : {"\n\nChannel input data:\n",
                             "  max. number of u.s. dependencies:      2\n",
                             "  number of trapezoidal links:           2\n",
                             "    num w/ subsurface attribute:           0\n",
                             "  number of breakpoint links:            1\n",
                             "    max number of xsec in any bp link:     1\n",
                             "    max number of xsec pairs:              3\n",
                             "  number of lake links:                  0\n",
                             "  number of hydraulic structure links:   0\n",
                             "    total no. of hydr. structure elements: 0\n",
                             "  number of groundwater links:           0\n",
                             "Reading and interpolating break-point cross-sections .\n"}) {
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n---\n" << out_;
    }
    // The three-link file has no LAKE card, so the lake counts and lake maps are expected to stay
    // empty.
    EXPECT_EQ(r.num_channel_lakes, 0);
    EXPECT_TRUE(r.og_ndep.empty());   // no lakes: no copies as read
    EXPECT_TRUE(r.lake2link.empty());
}

// With quiet_card set, the summary block must be missing from the console, but the progress dots
// of the break-point pass must still be printed.
TEST_F(ChannelTest, QuietSummaryStaysOffTheConsoleButTheDotsDoNot) {
    rs().quiet_card = 1;
    ASSERT_TRUE(read_channel(three_link_file())) << out_;
    EXPECT_EQ(out_.find("Channel input data:"), std::string::npos) << out_;
    EXPECT_NE(out_.find(".\n"), std::string::npos) << out_;
}

TEST_F(ChannelTest, HeaderWordIsACaseInsensitivePrefix) {
    // Removes the header line so that each candidate header below can be put in front of the same
    // body.
    const std::string body = three_link_file().substr(std::string("PLUVO_CHAN\n").size());
    for (const char* header : {"pluvo_chan\n", "Pluvo_Chan_v2 file\n"}) {
        // read_channel reports success through error_record.stop. The record is cleared on every
        // pass so an earlier failure cannot carry over; the same reset appears in every loop
        // below.
        error_record = error_info{};
        ASSERT_TRUE(read_channel(header + body)) << header << out_;
        EXPECT_EQ(rs().links, 3) << header;
    }
}

// The expected types read as 4 for a trapezoid, plus 1 for subsurface and 2 for erodible. Naming a
// bit twice still adds it only once.
TEST_F(ChannelTest, KindCardsAndAttributesSetTheTypeBits) {
    struct row {
        const char* cards;
        int type;
    };
    const row rows[] = {
        {"TRAPEZOID\nSUBSURFACE\n", 5},
        {"TRAP_ERODE\nERODIBLE\n", 6},           // the bit is set once
        {"SUBSURFACE_TRAP_ERODE\n", 7},
        {"TRAPEZOID_ERODE\nSUBSURFACE\nERODE\n", 7},
    };
    for (const row& r : rows) {
        error_record = error_info{};
        // Swaps link 1's TRAPEZOID card for the cards in the row and adds a K_RIVER card after the
        // roughness card.
        const std::string text = replaced(three_link_file(), "TRAPEZOID\nMANNINGS_N 0.035\n",
                                          std::string(r.cards) + "MANNINGS_N 0.035\nK_RIVER 1e-6\n");
        ASSERT_TRUE(read_channel(text)) << r.cards << out_;
        EXPECT_EQ(rs().ltype[1], r.type) << r.cards;
    }
}

// Every bad file is refused with a message naming the file; nothing goes on.
TEST_F(ChannelTest, BadChannelFilesAreRefusedWithAMessageNamingTheFile) {
    // Every row below changes one card of this file. replaced fails the test itself if the text it
    // is told to change is missing.
    const std::string good = three_link_file();
    struct row {
        const char* what;
        std::string text;
        const char* message;
    };
    // Each message is a substring of the expected printed text, so only the distinctive part is
    // given.
    const row rows[] = {
        {"wrong header word", replaced(good, "PLUVO_CHAN", "chan"), "header word pluvo_chan"},
        {"missing link count", replaced(good, "LINKS 3", "LINKS"), "number of links is missing"},
        {"zero links", replaced(good, "LINKS 3", "LINKS 0"), "must be at least 1"},
        {"missing MAXNODES card", replaced(good, "MAXNODES 4\n", ""), "Premature end-of-file"},
        {"LINK beyond LINKS", replaced(good, "LINK 2\n", "LINK 4\n"), "link 4 is outside the links 1..3"},
        {"downstream link beyond LINKS", replaced(good, "CONNECT 1 3 0", "CONNECT 1 9 0"),
         "downstream link 9"},
        {"upstream link beyond LINKS", replaced(good, "CONNECT 3 0 2 1 2", "CONNECT 3 0 2 1 7"),
         "upstream link 7 is outside"},
        {"NODE beyond NODES", replaced(good, "NODE 4\nELEV 101.0", "NODE 5\nELEV 101.0"),
         "node 5 of link 1 is outside the link's NODES 1..4"},
        {"NODES beyond MAXNODES", replaced(good, "\nNODES 4", "\nNODES 6"), "MAXNODES 4 allows 1..5"},
        {"missing CONNECT card", replaced(good, "CONNECT 2 3 0\n", ""), "3 links, and 2 CONNECT cards"},
        {"missing MANNINGS_N", replaced(good, "MANNINGS_N 0.05\n", ""), "no MANNINGS_N card"},
        {"zero MANNINGS_N", replaced(good, "MANNINGS_N 0.05", "MANNINGS_N 0"),
         "Manning's Roughness is 0.000"},
        {"trapezoid without XSEC", replaced(good, "XSEC\nBOTTOM_WIDTH 1.0", "BOTTOM_WIDTH 1.0"),
         "Cross section parameters not found for link 2"},
        {"flat trapezoid", replaced(good, "SIDE_SLOPE 2.0", "SIDE_SLOPE 0.0\nBOTTOM_WIDTH 0.0"),
         "not both zero"},
        {"X1 beyond NPAIRS", replaced(good, "X1 2.0 2.0\n", "X1 2.0 2.0\nX1 3.0 3.0\n"),
         "more X1 cards than the NPAIRS card specifies"},
        {"X1 short of NPAIRS", replaced(good, "X1 2.0 2.0\n", ""), "incomplete"},
        {"no NUM_INTERP", replaced(good, "NUM_INTERP 2\n", ""), "number of interpolation points has not been specified"},
        {"step too fine", replaced(good, "NUM_INTERP 2", "NUM_INTERP 30001"),
         "number of interpolation points [30001] for table 1 in link 3 is invalid"},
        {"link without a kind", replaced(good, "BREAKPOINT\n", ""), "no link kind card"},
        // A pump on the break-point link keeps its node: it must be a node of the pump link.
        {"pump node beyond the pump link's nodes",
         replaced(good, "NODE 2\nELEV 100.0\n", "NODE 2\nELEV 100.0\nPUMPTO 2 4 TS q\n"),
         "pump node 4 is outside the nodes 1..3 of link 2"},
        {"pump node zero", replaced(good, "NODE 2\nELEV 100.0\n", "NODE 2\nELEV 100.0\nPUMPTO 2 0 TS q\n"),
         "pump node 0 is outside the nodes 1..3 of link 2"},
        // Counts that would size arrays beyond what the file can hold.
        {"NPAIRS beyond the file", replaced(good, "NPAIRS 3", "NPAIRS 2000000000"),
         "NPAIRS 2000000000 is more pairs than the 8 lines after it"},
        {"NUM_INTERP beyond the table limit", replaced(good, "NUM_INTERP 2", "NUM_INTERP 2000000000"),
         "NUM_INTERP 2000000000 gives section tables of"},
        {"NUMPTS beyond the file",
         replaced(replaced(good, "NODES 3\nTRAPEZOID\nMANNINGS_N 0.05\n",
                           "NODES 1\nLAKE\nNUMPTS 2000000000\n1 1\n"),
                  "XSEC\nBOTTOM_WIDTH 1.0\nSIDE_SLOPE 2.0\nNODE 2\nELEV 102.0\nNODE 3\nELEV 101.0\n", ""),
         "NUMPTS 2000000000 is more search cells than the"},
        // Every node of a channel link is described exactly once.
        {"node left out", replaced(good, "NODE 3\nELEV 102.0\nNODE 4\n", "NODE 4\n"),
         "node 3 of link 1 has no NODE card: NODES 4 gives nodes 1..4, a NODE card each"},
        {"node given twice", replaced(good, "NODE 3\nELEV 102.0\nNODE 4\n", "NODE 3\nELEV 102.0\nNODE 3\n"),
         "node 3 of link 1 is described twice: its first NODE card is on line"},
        {"negative erosion depth", replaced(good, "NODE 3\nELEV 102.0\n", "NODE 3\nELEV 102.0\nMAX_EROSION -0.3\n"),
         "the erosion depth -0.3 is outside its range: it must be at least 0"},
        {"bed far above any ground", replaced(good, "ELEV 102.0", "ELEV 1e308"),
         "the bed elevation 1e308 is outside its range"},
        {"node number that is no number", replaced(good, "NODE 3\n", "NODE three\n"),
         "the node number \"three\" is not a number"},
        {"too many upstream links",
         replaced(good, "CONNECT 3 0 2 1 2",
                  "CONNECT 3 0 21 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1"),
         "maximum number of upstream dependencies"},
        // Connections that never reach the outlet.
        {"link downstream of its own upstream link", replaced(good, "CONNECT 3 0 2 1 2", "CONNECT 3 1 2 1 2"),
         "the links 1 -> 3 -> 1 form a cycle"},
        {"three links round a ring",
         replaced(replaced(replaced(good, "CONNECT 1 3 0", "CONNECT 1 2 0"), "CONNECT 2 3 0", "CONNECT 2 3 1 1"),
                  "CONNECT 3 0 2 1 2", "CONNECT 3 1 1 2"),
         "the links 1 -> 2 -> 3 -> 1 form a cycle"},
        {"link upstream of itself", replaced(good, "CONNECT 2 3 0", "CONNECT 2 3 1 2"),
         "the links 2 -> 2 form a cycle"},
        // Sizes out of their range where they are read.
        {"node spacing 0", replaced(good, "LINK 2\nDX 10.0", "LINK 2\nDX 0"),
         "the node spacing 0 is outside its range: it must be above 0"},
        {"node spacing negative", replaced(good, "LINK 2\nDX 10.0", "LINK 2\nDX -10"),
         "the node spacing -10 is outside its range"},
        {"negative bottom width", replaced(good, "BOTTOM_WIDTH 1.0", "BOTTOM_WIDTH -1.0"),
         "the bottom width -1.0 is outside its range: it must be at least 0"},
        {"negative side slope", replaced(good, "SIDE_SLOPE 2.0", "SIDE_SLOPE -2"),
         "the side slope -2 is outside its range"},
    };
    // Each bad file must satisfy three checks: the read fails, the row's message is printed, and
    // the message names network.chan.
    for (const row& r : rows) {
        error_record = error_info{};
        EXPECT_FALSE(read_channel(r.text)) << r.what;
        EXPECT_NE(out_.find(r.message), std::string::npos) << r.what << "\n---\n" << out_;
        EXPECT_NE(out_.find("network.chan"), std::string::npos) << r.what << "\n---\n" << out_;
    }
}

// The extra LINK 1 / NODE 1 / ELEV 500 cards sit between CONNECT cards. So bel[1][1] must keep the
// 103.5 worked out from the ELEV cards in the real LINK 1 block.
TEST_F(ChannelTest, CardsBeforeTheLastConnectTakeNoEffect) {
    // A node card placed among the CONNECT cards is not read by the node pass.
    const std::string text = replaced(three_link_file(), "CONNECT 2 3 0\n",
                                      "LINK 1\nNODE 1\nELEV 500.0\nCONNECT 2 3 0\n");
    ASSERT_TRUE(read_channel(text)) << out_;
    EXPECT_DOUBLE_EQ(rs().bel[1][1], 103.5);
}

// Cards placed among the header cards take no effect in any pass, as in the
// counting pass that sizes the arrays: neither a CONNECT card with more
// upstream links than any later one nor an MLAKE card ahead of every lake.
TEST_F(ChannelTest, CardsAmongTheHeaderCardsTakeNoEffect) {
    // Turns link 2 into a one-node lake with a single search cell, at row 1, column 1.
    std::string lake = replaced(three_link_file(), "NODES 3\nTRAPEZOID\nMANNINGS_N 0.05\n",
                                "NODES 1\nLAKE\nMINWSE 99.0\nINITWSE 100.2\nMAXWSE 101.0\n"
                                "NUMPTS 1\n1 1\n");
    // Removes link 2's trapezoid and node cards, which a lake link does not use.
    lake = replaced(lake, "XSEC\nBOTTOM_WIDTH 1.0\nSIDE_SLOPE 2.0\nNODE 2\nELEV 102.0\nNODE 3\n"
                          "ELEV 101.0\n", "");
    struct row {
        const char* what;
        std::string text;
        int lakes;
    };
    const row rows[] = {
        {"CONNECT with five upstream links",
         replaced(three_link_file(), "BETA 1.0\n", "CONNECT 3 0 5 1 2 1 2 1\nBETA 1.0\n"), 0},
        {"MLAKE before the lake", replaced(lake, "BETA 1.0\n", "MLAKE 2.0\nBETA 1.0\n"), 1},
    };
    for (const row& r : rows) {
        error_record = error_info{};
        ASSERT_TRUE(read_channel(r.text)) << r.what << "\n" << out_;
        EXPECT_EQ(rs().ndep[3], 2) << r.what;
        EXPECT_EQ(rs().uslinks[3], (std::vector<int>{0, 1, 2})) << r.what;
        EXPECT_EQ(rs().num_channel_lakes, r.lakes) << r.what;
        // The MLAKE card placed among the header cards must not count, even in the file that does
        // have a lake.
        EXPECT_EQ(rs().mlake_given, 0) << r.what;
    }
}

// A second XSEC, on node 4, follows the one on node 2. The later one is expected on all four
// points of link 1.
TEST_F(ChannelTest, LastXsecNodeGivesTheTrapezoidOfTheLink) {
    const std::string text = replaced(three_link_file(), "NODE 4\nELEV 101.0\n",
                                      "NODE 4\nELEV 101.0\nXSEC\nBOTTOM_WIDTH 7.0\nSIDE_SLOPE 0.5\n");
    ASSERT_TRUE(read_channel(text)) << out_;
    for (int k = 1; k <= 4; ++k) {
        EXPECT_DOUBLE_EQ(rs().bottom[k][1], 7.0);
        EXPECT_DOUBLE_EQ(rs().sslope[k][1], 0.5);
    }
}

// Link 1 of the three-link file becomes a structure link with the given
// element cards, below link 2 (its headwater) and above link 3.
std::string structure_file(const std::string& elements, int numstructs) {
    // Rewires the network to the chain 2 → 1 → 3: link 1 drains to 3 and has link 2 upstream, link
    // 2 drains to 1, and link 3 has only link 1 upstream.
    std::string text = replaced(three_link_file(), "CONNECT 1 3 0\nCONNECT 2 3 0\nCONNECT 3 0 2 1 2\n",
                                "CONNECT 1 3 1 2\nCONNECT 2 1 0\nCONNECT 3 0 1 1\n");
    // Link 1's NODES, kind and roughness cards become STRUCTURE and NUMSTRUCTS followed by the
    // element cards. The XSEC cards under its NODE 2 stay in place.
    text = replaced(text,
                                "NODES 4\nTRAPEZOID\nMANNINGS_N 0.035\n",
                                "STRUCTURE\nNUMSTRUCTS " + std::to_string(numstructs) + "\n" +
                                    elements);
    // The structure's two points carry only beds.
    text = replaced(text, "NODE 3\nELEV 102.0\nNODE 4\nELEV 101.0\n", "");
    return text;
}

TEST_F(ChannelTest, StructureElementsAreReadIntoTheirRecords) {
    const std::string elements =
        "STRUCTTYPE Weir_2\nCREST_LENGTH 4.5\nCREST_LOW_ELEV 101.2\nDISCHARGE_COEFF_FORWARD 1.6\n"
        "STRUCTTYPE round_culvert\nDIAMETER 0.9\nLENGTH 12.0\nUPINVERT 100.4\nDOWNINVERT 100.1\n"
        "SLOPE 0.025\nINLET_DISCH_COEFF 0.6\nREV_FLOW_DISCH_COEFF 0.55\nROUGH_COEFF 0.013\n";
    ASSERT_TRUE(read_channel(structure_file(elements, 2))) << out_;
    run_state& r = rs();
    // The expected kind for a structure link is 64. Unlike a channel link, nx equals nx1: its two
    // points are its nodes.
    EXPECT_EQ(r.ltype[1], 64);
    EXPECT_EQ(r.nx1[1], 2);
    EXPECT_EQ(r.nx[1], 2);
    EXPECT_EQ(r.num_struct_elements, 2);
    // One slot of padding plus one record for each of the three links.
    ASSERT_EQ(r.link_structures.size(), 4u);
    EXPECT_EQ(r.link_structures[1].numstructs, 2);
    EXPECT_EQ(r.link_structures[1].first, 1);
    EXPECT_EQ(r.link_structures[1].last, 2);
    // A link without elements gets first 10000 and last 0, a range whose start lies beyond its
    // end.
    EXPECT_EQ(r.link_structures[2].first, 10000);   // a link without elements
    EXPECT_EQ(r.link_structures[2].last, 0);
    // Elements are numbered from 1 in reading order, matching link 1's range 1..2.
    const hydraulic_structure& weir = r.structures[1];
    EXPECT_EQ(weir.structtype, kStructWeir);
    // A weir stores CREST_LENGTH in length and CREST_LOW_ELEV in upinvert. The culvert below
    // stores DIAMETER in width.
    EXPECT_DOUBLE_EQ(weir.length, 4.5);
    EXPECT_DOUBLE_EQ(weir.upinvert, 101.2);
    EXPECT_DOUBLE_EQ(weir.fwd_coeff, 1.6);
    const hydraulic_structure& culvert = r.structures[2];
    EXPECT_EQ(culvert.structtype, kStructRoundCulvert);
    EXPECT_DOUBLE_EQ(culvert.width, 0.9);
    EXPECT_DOUBLE_EQ(culvert.length, 12.0);
    EXPECT_DOUBLE_EQ(culvert.downinvert, 100.1);
    EXPECT_DOUBLE_EQ(culvert.slope, 0.025);
    EXPECT_DOUBLE_EQ(culvert.rev_coeff, 0.55);
    EXPECT_DOUBLE_EQ(culvert.roughness, 0.013);
    // A structure's nodes are its points: their beds are kept as given.
    EXPECT_DOUBLE_EQ(r.bel[1][1], 104.0);
    EXPECT_DOUBLE_EQ(r.bel[2][1], 103.0);
}

// A weir crest or culvert invert below the bed of the link above is sound
// (the water reaches it at once): the reader takes it.
TEST_F(ChannelTest, StructuresBelowTheBedAboveThemAreAccepted) {
    // Both elements sit at 95 m, well below the 103 m bed of link 2, which is the headwater link.
    for (const char* elements :
         {"STRUCTTYPE weir\nCREST_LENGTH 2\nCREST_LOW_ELEV 95.0\nDISCHARGE_COEFF_FORWARD 1.6\n",
          "STRUCTTYPE round_culvert\nDIAMETER 0.6\nLENGTH 10\nUPINVERT 95.0\nDOWNINVERT 94.9\n"}) {
        error_record = error_info{};
        EXPECT_TRUE(read_channel(structure_file(elements, 1))) << elements << out_;
    }
}

// Every size, level and coefficient of a structure element is refused where
// it is read when it lies outside its range, naming the file, line and card.
TEST_F(ChannelTest, StructureValuesOutOfRangeAreRefusedWhereRead) {
    struct row {
        const char* card;
        const char* message;
    };
    const row rows[] = {
        {"DIAMETER -0.6", "(DIAMETER card):\n  the culvert diameter -0.6 is outside its range: it must be above 0"},
        {"DIAMETER 0", "the culvert diameter 0 is outside its range"},
        {"WIDTH 0", "the structure width 0 is outside its range"},
        {"HEIGHT -1.2", "the structure height -1.2 is outside its range"},
        {"LENGTH 0", "the barrel length 0 is outside its range"},
        {"LENGTH 1e9", "the barrel length 1e9 is outside its range: it must be above 0 and at most 10000"},
        {"CREST_LENGTH -4", "the crest length -4 is outside its range"},
        {"UPINVERT 1e6", "the upstream invert 1e6 is outside its range"},
        {"DOWNINVERT nan", "the downstream invert \"nan\" is not finite"},
        {"CREST_LOW_ELEV -20000", "the crest elevation -20000 is outside its range"},
        {"SLOPE 3", "the barrel slope 3 is outside its range"},
        {"INLET_DISCH_COEFF -0.5", "the inlet discharge coefficient -0.5 is outside its range"},
        {"REV_FLOW_DISCH_COEFF 50", "the reverse-flow discharge coefficient 50 is outside its range"},
        {"DISCHARGE_COEFF_FORWARD -1", "the forward discharge coefficient -1 is outside its range"},
        {"DISCHARGE_COEFF_REVERSE -1", "the reverse discharge coefficient -1 is outside its range"},
        {"ROUGH_COEFF 0", "the barrel roughness 0 is outside its range"},
        {"CREST_LOW_LOC -3", "the station of the crest low point -3 is outside its range"},
    };
    for (const row& r : rows) {
        error_record = error_info{};
        // Each row adds one bad card after a valid culvert type and diameter.
        const std::string elements = std::string("STRUCTTYPE round_culvert\nDIAMETER 0.9\n") + r.card + "\n";
        EXPECT_FALSE(read_channel(structure_file(elements, 1))) << r.card;
        EXPECT_NE(out_.find("network.chan, line 18 ("), std::string::npos)
            << r.card << "\n" << out_;
        EXPECT_NE(out_.find(r.message), std::string::npos) << r.card << "\n" << out_;
    }
    // The crest slopes of a sag weir and the A and B values take any finite number.
    error_record = error_info{};
    // Negative crest slopes and A values, and a zero B value, must all be accepted.
    EXPECT_TRUE(read_channel(structure_file("STRUCTTYPE sag_weir\nCREST_LENGTH 3\nDISCHARGE_COEFF_FORWARD 1\n"
                                            "STEEP_SLOPE -0.4\nSHALLOW_SLOPE 0.1\nA_VALUE -2\nB_VALUE 0\n", 1)))
        << out_;
}

TEST_F(ChannelTest, StructureFailuresRaiseTheirCodes) {
    struct row {
        const char* what;
        std::string elements;
        int numstructs;
        int code;             // code left for the driver (0: reported already)
        const char* message;  // printed by the reader ("" none)
    };
    // An unknown type such as orifice leaves NUMSTRUCTS 1 unmatched. The reader prints the balance
    // message and leaves code 0. In the rows with an empty message, find("") always succeeds, so
    // those rows check only the code.
    const row rows[] = {
        {"unknown type breaks the balance", "STRUCTTYPE orifice\nWIDTH 1.0\n", 1, 0,
         "The sum of NUMSTRUCTS arguments is 1, while the total number"},
        {"rating curve without a name", "STRUCTTYPE rating_curve\n", 1, 85, ""},
        {"rating curve not found", "STRUCTTYPE RATING_CURVE nosuch\n", 1, 86, ""},
        {"release without a name", "STRUCTTYPE scheduled_release\n", 1, 87, ""},
        {"release not found", "STRUCTTYPE scheduled_release nosuch\n", 1, 88, ""},
        {"rule curve not found", "STRUCTTYPE rule_curve nosuch\n", 1, 90, ""},
    };
    for (const row& r : rows) {
        error_record = error_info{};
        EXPECT_FALSE(read_channel(structure_file(r.elements, r.numstructs))) << r.what;
        EXPECT_EQ(error_record.code, r.code) << r.what;
        EXPECT_NE(out_.find(r.message), std::string::npos) << r.what << "\n" << out_;
    }
}

// Turns link 2 into a lake over the fixture's grid and checks its search cells, initial volume and
// echo.
TEST_F(ChannelTest, LakeLinkReadsItsSearchOrderAndInitialVolume) {
    // Link 2 becomes lake 1 over a 3 x 4 grid of 10 m cells; NUMPTS 12 reads ten
    // pairs from its first line and two from the next.
    set_grid(3, 4, 100.0);
    // Elevations are indexed by cell number, counted row by row over 4 columns: row 2, column 1 is
    // 4 + 1 = 5.
    rs().elevation[5] = 99.0;   // row 2, column 1
    rs().elevation[6] = 99.5;   // row 2, column 2
    rs().elevation[12] = 100.5; // row 3, column 4: above the lake
    // The NUMPTS pairs are row, column, and the reader is expected to keep taking them across
    // lines until all 12 are read.
    const std::string lake =
        "LAKE\nMLAKE 2.0\nMINWSE 99.0\nINITWSE 100.2\nMAXWSE 101.0\nNUMPTS 12\n"
        "1 1 1 2 1 3 1 4 2 1 2 2 2 3 2 4 3 1 3 2\n"
        "3 3 3 4\n";
    std::string text = replaced(three_link_file(),
                                "NODES 3\nTRAPEZOID\nMANNINGS_N 0.05\n", "NODES 1\n" + lake);
    text = replaced(text, "XSEC\nBOTTOM_WIDTH 1.0\nSIDE_SLOPE 2.0\nNODE 2\nELEV 102.0\nNODE 3\nELEV 101.0\n", "");
    ASSERT_TRUE(read_channel(text)) << out_;
    run_state& r = rs();
    EXPECT_EQ(r.ltype[2], 32);
    EXPECT_EQ(r.ldex[2], 1);
    EXPECT_EQ(r.nx[2], 1);
    EXPECT_EQ(r.channel_lakes, 1);
    EXPECT_EQ(r.num_channel_lakes, 1);
    EXPECT_EQ(r.lake2link[2], 1);
    EXPECT_EQ(r.mlake_given, 1);
    EXPECT_EQ(r.lake_numpts[1], 12);
    // lake_search is indexed [lake][1 for row, 2 for column][pair]. Pair 11 is (3, 3) and pair 12
    // is (3, 4).
    EXPECT_EQ(r.lake_search[1][1][11], 3);
    EXPECT_EQ(r.lake_search[1][2][12], 4);
    // 11 cells under 100.2 m: nine at 100 m, one at 99 m and one at 99.5 m.
    EXPECT_EQ(r.lake_cells[1], 11);
    // Each submerged cell adds its depth below 100.2 times its 100 m² area. Nine cells at 100 m
    // add 0.2 each, 99 m adds 1.2 and 99.5 m adds 0.7, so the volume is 3.7 × 100 = 370 m³.
    const double expected = (9 * 0.2 + 1.2 + 0.7) * 100.0;
    EXPECT_NEAR(r.lake_volume[1], expected, 1e-9);
    // 11 wet cells × 100 m² = 1100 m².
    EXPECT_DOUBLE_EQ(r.lake_area[1], 1100.0);
    EXPECT_DOUBLE_EQ(r.lake_elev[1], 100.2);
    // Cell 12, at 100.5 m, stands above the 100.2 m surface and stays out of the mask; cell 5 is
    // in it.
    EXPECT_EQ(r.lake_mask[12], 0);
    EXPECT_EQ(r.lake_mask[5], 1);
    // With a lake present, the reader keeps copies of the kinds and dependency counts as they were
    // read. Both copies must still equal the live arrays.
    EXPECT_EQ(r.og_lytpe, r.ltype);
    EXPECT_EQ(r.og_ndep, r.ndep);
    for (const char* line : {"Initial Water Surface Elevation Lake #1: 100.20\n",
                             "number of coords for lake #1's search order: 12\n",
                             "Simulating Lake Losses for Lake #1, Bed Thickness: 2.0 m\n"}) {
        EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
    }

    // A search cell outside the grid is refused.
    error_record = error_info{};
    // Changing the last pair to row 4 puts search cell 12 outside the 3-row grid.
    EXPECT_FALSE(read_channel(replaced(text, "3 3 3 4\n", "3 3 4 4\n")));
    EXPECT_NE(out_.find("search cell 12 of lake 1 (row 4, column 4"), std::string::npos) << out_;
    EXPECT_NE(out_.find("network.chan"), std::string::npos) << out_;
}

TEST_F(ChannelTest, PumpsAndPointSourcesBindTheirSeries) {
    // The series is created before reading so that the PUMPTO and POINTSOURCE cards can bind to
    // it.
    time_series* s = new_time_series();
    std::snprintf(s->name, sizeof(s->name), "%s", "inflow_hydrograph");
    std::string text = replaced(three_link_file(), "NODE 3\nELEV 102.0\n",
                                "NODE 3\nELEV 102.0\nPOINTSOURCE inflow\n"
                                "PUMPTO 3 9 TS inflow_hydrograph\n");
    // A pump on the break-point link keeps its node (the last node of link 2).
    text = replaced(text, "NODE 2\nELEV 100.0\n", "NODE 2\nELEV 100.0\nPUMPTO 2 3 TS inflow\n");
    ASSERT_TRUE(read_channel(text)) << out_;
    // Pumps and point sources are indexed [node][link], here node 3 of link 1. Both the name
    // inflow and the name inflow_hydrograph are expected to bind to the one series s.
    EXPECT_EQ(rs().stream_pointsource[3][1], s);
    chan_pump* p = rs().stream_pumps[3][1];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->is_time_series, 1);
    EXPECT_EQ(p->ts, s);
    // value_a holds the target link from the PUMPTO card, and value_b holds the target node.
    EXPECT_EQ(p->value_a, 3);
    EXPECT_EQ(p->value_b, 1);   // a plain trapezoid link forces it to 1 (9 is no node of link 3)
    // The pump on node 2 of link 3 keeps its target, node 3 of link 2, because 3 is within link
    // 2's nodes.
    chan_pump* kept = rs().stream_pumps[2][3];
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->value_a, 2);
    EXPECT_EQ(kept->value_b, 3);

    error_record = error_info{};
    // Swapping the TS word for FLOW must fail, with the message naming link 1.
    EXPECT_FALSE(read_channel(replaced(text, "TS inflow", "FLOW inflow")));
    EXPECT_NE(out_.find("Flow type for pump is incorrectly\ndefined for link 1"), std::string::npos)
        << out_;
}

const char* const kGridStream =
    "GRIDSTREAMFILE\n"
    "STREAMCELLS 2\n"
    "NUMNODES 1\n"
    "NUMNODES 2\n"
    "CELLIJ 1 2\n"
    "LINKNODE 1 1 1.0\n"
    "CELLIJ 2 3\n"
    "LINKNODE 1 2 0.4\n"
    "LINKNODE 3 1 0.6\n";

TEST_F(ChannelTest, GridStreamFileFillsTheSegments) {
    ASSERT_TRUE(read_channel(three_link_file(), kGridStream)) << out_;
    run_state& r = rs();
    EXPECT_EQ(r.num_stream_cells, 2);
    // Segment counts per stream cell, taken from the two NUMNODES cards, with slot 0 as padding.
    EXPECT_EQ(r.gst_ncellsingrid, (std::vector<int>{0, 1, 2}));
    // Cell numbers come from the fixture's mask: row 1, column 2 is 2, and row 2, column 3 is 4 +
    // 3 = 7. The number is repeated for each segment of the cell.
    EXPECT_EQ(r.gst_gnum[1][1], 2);
    EXPECT_EQ(r.gst_gnum[2][1], 7);
    EXPECT_EQ(r.gst_gnum[2][2], 7);
    EXPECT_EQ(r.gst_link[2][2], 3);
    EXPECT_EQ(r.gst_node[2][1], 2);
    EXPECT_DOUBLE_EQ(r.gst_pct[2][2], 0.6);
    EXPECT_NE(out_.find("Finished reading non-orthogonal channel information from gst file.\n"),
              std::string::npos);
}

TEST_F(ChannelTest, BadGridStreamFilesAreRefusedWithAMessageNamingTheFile) {
    const std::string good = kGridStream;
    struct row {
        const char* what;
        std::string text;
        const char* message;
    };
    // Each row changes one card of the grid-stream file; the channel file stays the good
    // three-link file.
    const row rows[] = {
        {"second card not STREAMCELLS", replaced(good, "STREAMCELLS 2", "NUMNODES 2"),
         "The second card in the grid-stream file must be STREAMCELLS"},
        {"no stream cells", replaced(good, "STREAMCELLS 2", "STREAMCELLS 0"),
         "must be greater than 0"},
        {"more NUMNODES than cells", replaced(good, "NUMNODES 2\n", "NUMNODES 2\nNUMNODES 1\n"),
         "STREAMCELLS 2 (line 2) gives 2 stream cells (a NUMNODES card and a CELLIJ block each), "
         "but \"NUMNODES\" follows the last of them"},
        {"row beyond the grid", replaced(good, "CELLIJ 2 3", "CELLIJ 9 3"),
         "row 9 column 3 lies outside the 3 x 4 grid"},
        {"link beyond LINKS", replaced(good, "LINKNODE 3 1", "LINKNODE 4 1"),
         "link 4 is outside the links 1..3"},
        {"node beyond the link", replaced(good, "LINKNODE 1 2", "LINKNODE 1 4"),
         "node 4 is outside the nodes 1..3 of link 1"},
        {"segments beyond NUMNODES", replaced(good, "LINKNODE 1 1 1.0\n", "LINKNODE 1 1 0.5\nLINKNODE 1 2 0.5\n"),
         "more LINKNODE cards than its NUMNODES 1"},
        {"missing segment", replaced(good, "LINKNODE 3 1 0.6\n", ""),
         "LINKNODE cards for NUMNODES"},
        {"no header word", replaced(good, "GRIDSTREAMFILE\n", ""),
         "line 1:\n  the file must begin with the word GRIDSTREAMFILE (its first word is "
         "\"STREAMCELLS\")"},
        {"blank first line", "\n" + good, "line 1:\n  the file must begin with the word "
                                           "GRIDSTREAMFILE (its first word is \"\")"},
        {"NUMNODES beyond the file", replaced(good, "NUMNODES 2\n", "NUMNODES 2000000000\n"),
         "NUMNODES 2000000000 is more than the 3 LINKNODE cards of the file"},
    };
    for (const row& r : rows) {
        error_record = error_info{};
        // Every row must fail, print its message and name network.gst.
        EXPECT_FALSE(read_channel(three_link_file(), r.text)) << r.what;
        EXPECT_NE(out_.find(r.message), std::string::npos) << r.what << "\n---\n" << out_;
        EXPECT_NE(out_.find("network.gst"), std::string::npos) << r.what << "\n---\n" << out_;
    }
}

TEST_F(ChannelTest, CellOutsideTheWatershedIsRefused) {
    // The mask entry for row 2, column 3 is the second CELLIJ of kGridStream, so that stream cell
    // falls outside the watershed.
    rs().mask[2][3] = 0;   // the grid position of the second stream cell is no cell
    EXPECT_FALSE(read_channel(three_link_file(), kGridStream));
    EXPECT_NE(out_.find("is not a cell of the watershed"), std::string::npos) << out_;
}

}  // namespace
