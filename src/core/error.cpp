// Error record, message catalogue and error reporter.
//
// The catalogue below is the one place where the texts of the numeric codes
// stand. A text is a template: literal characters plus the markers {what},
// {file}, {n1} and {n2}, which stand for error_record.what,
// error_record.file_name, error_record.number1 and error_record.number2.
// The texts are the program's own console messages, kept byte for byte,
// including their trailing blanks.
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/dates.h"
#include "core/file_object.h"

// The one shared error record. set_error and set_error_numbers fill it and report_error prints it,
// then sets its code back to 0. Its text fields and numbers are kept after a report, so a later
// set_error with null arguments shows the earlier what or file_name. warn_rain_rate saves a copy
// of it and puts the copy back.
error_info error_record;
// Null by default. write_report_text then writes only to stdout; once this points to an object
// with a non-null handle, every report and refusal text is also written to that file.
file_object* current_summary_file = nullptr;

namespace {
// book_warning fills this and clear_booked_warnings empties it; print_booked_warnings and
// booked_warning read it. It never holds more than kMaxBookedWarnings texts, and each text has its
// leading and trailing line ends removed.
std::vector<std::string> booked_warnings;   // texts of the run's warnings, in order
// Counts the warnings that book_warning refused once the list was full. These texts are not kept,
// but print_booked_warnings adds the count to the total in its heading and prints it as "and N
// more".
int dropped_warnings = 0;                   // warnings past kMaxBookedWarnings
}  // namespace

namespace {

// Ordered by code; each code appears once.
const message_entry kMessages[] = {
    {3, false,
         "Error: The specified project file was not found.\n"},
    {4, false,
         "Error: Unable to open {what} file.\n"
         "  (File: {file})\n"},
    {5, false,
         "Error: PLUVO not compiled with VELT, but VELT file format specified\n"
         "  (card MAP_TYPE 4: give MAP_TYPE 0, 1 or 2)\n"},
    {6, false,
         "Error: You have specified both spatially-varied and uniform Manning roughness\n"
         "using both the ROUGHNESS and MANNING_N project file cards.  Only one of\n"
         "these may be specified.  Select only one option.\n"},
    {7, false,
         "Error: You have specified both the Penman Monteith and Deardorff\n"
         "evapo-transpiration calculation methods.  Only one may be \n"
         "specified for long-term simulations.  Select only one method.\n"
         "  (cards ET_CALC_PENMAN and ET_CALC_DEARDORFF)\n"},
    {8, false,
         "Error: You have specified two of either the Surface Airways, SAMSON, or KEV\n"
         "hydromet. file input type.  Only one file type may be specified for long-\n"
         "term simulations.  Select only one method.  Check your project file.\n"
         "  (cards HMET_SURFAWAYS, HMET_SAMSON and HMET_KEV)\n"},
    {9, false,
         "Error: You have specified neither the Penman Monteith or Deardorff\n"
         "evapo-transpiration calculation methods.  One method must be \n"
         "specified for long-term simulations.  Select only one method.\n"
         "  (The LONG_TERM card needs the card ET_CALC_PENMAN or ET_CALC_DEARDORFF.)\n"},
    {10, false,
         "Error: You have specified both a rain gage file, and uniform rainfall\n"
         "options.  These options are mutually exclusive.  Please select\n"
         "only one option.\n"
         "  (cards PRECIP_FILE and PRECIP_UNIF)\n"},
    {11, false,
         "Error: You have an error in your input due to one of the following:\n"
         "\n"
         " - You have not specified a precipitation card in your project file.\n"
         "   One of either PRECIP_UNIF or PRECIP_FILE must be specified.\n"
         "   The PRECIP_FILE card must be followed by the name of the precipitation\n"
         "   input data file.  If PRECIP_UNIF is specified, then the RAIN_DURATION\n"
         "   and RAIN_INTENSITY cards must also be given, followed by the proper values\n"
         " - You have specified spatially-uniform rainfall with either a zero\n"
         "   rate or duration.  Please check that your rain rate in mm/h or\n"
         "   rain duration in minutes are both non-zero.\n"},
    {20, false,
         "Error: For long-term simulations, you must specify the redistribution form\n"
         "of the Green and Ampt infiltration equation.  Redistribution requires\n"
         "values of pore distribution index and residual saturation in addition\n"
         "to the 4 standard Green and Ampt parameters (hydraulic conductivity,\n"
         "capillary head, porosity, and initial soil moisture content).\n"
         "\n"
         "Change the infiltration option to Green & Ampt with redistribution\n"
         "and specify the 6 required parameters.\n"
         "  (the LONG_TERM card needs the card INF_REDIST (or INF_RICHARDS or INF_LAYERED_SOIL))\n"},
    {21, false,
         "Error: Albedo values not specified for long term simulation. Check project file.\n"
         "  (Give the card ALBEDO with its map, or an EVAPOTRANSPIRATION section in the\n"
         "  mapping table.)\n"},
    {22, false,
         "Error: Vegetation height values not specified for Penman-Monteith long term simulation.\n"
         " Check project file.\n"
         "  (Give the card VHEIGHT with its map, or an EVAPOTRANSPIRATION section in the\n"
         "  mapping table.)\n"},
    {23, false,
         "Error: Transmission coeff. values not specified for Penman-Monteith long term simulation.\n"
         " Check project file.\n"
         "  (Give the card TCOEFF with its map, or an EVAPOTRANSPIRATION section in the\n"
         "  mapping table.)\n"},
    {24, false,
         "Error: stomatal resistance values not specified for Penman-Monteith long term simulation.\n"
         " Check project file.\n"
         "  (Give the card CANOPY with its map, or an EVAPOTRANSPIRATION section in the\n"
         "  mapping table.)\n"},
    {25, false,
         "Error: Wilting point values not specified for Penman-Monteith long term simulation.\n"
         " Check project file.\n"
         "  (Give the card WILTING_POINT with its map, or an EVAPOTRANSPIRATION section in the\n"
         "  mapping table.)\n"},
    {26, false,
         "Error: You have specified both Green and Ampt and multi-layered\n"
         "soil infiltration.  Please select only one in the \n"
         "project file.\n"
         "  (cards GREEN_AMPT and INF_LAYERED_SOIL)\n"},
    {27, false,
         "Error: You have specified both redistribution and multi-layered\n"
         "soil infiltration.  Please select only one in the \n"
         "project file. \n"
         "  (cards INF_REDIST and INF_LAYERED_SOIL)\n"},
    {28, false,
         "Error: You have specified both Layered Soil and Richards\n"
         "soil infiltration.  Please select only one in the \n"
         "project file. \n"
         "  (cards INF_LAYERED_SOIL and INF_RICHARDS)\n"},
    {29, false,
         "Error: You have specified both Green and Ampt and Richards\n"
         "soil infiltration.  Please select only one in the \n"
         "project file. \n"
         "  (cards GREEN_AMPT and INF_RICHARDS)\n"},
    {30, false,
         "Error: You have specified both redistribution and Richards\n"
         "soil infiltration.  Please select only one in the \n"
         "project file. \n"
         "  (cards INF_REDIST and INF_RICHARDS)\n"},
    {32, false,
         "Error: Groundwater cell vertical grid size not specified in project file.\n"
         "If you are simulating the influence of the water table on Richards\n"
         "equation, you must put the AQUIFER_DELTA_Z card in the project file.\n"},
    {33, false,
         "Error: You have chosen both Green and Ampt and Redististribution\n"
         "Choose one or the other and try again\n"
         "  (cards GREEN_AMPT and INF_REDIST)\n"},
    {34, false,
         "Error: Both the drain and backwater channel initialization methods have been\n"
         "selected.  Only one method may be specified. \n"
         "  (cards CHAN_DRAIN and CHAN_BACKWATER)\n"},
    {35, false,
         "Error: Preissmann implicit channel routing is not supported by PLUVO.\n"
         "Select explicit channel routing method. \n"
         "  (card CHAN_PREISS: give CHAN_EXPLIC)\n"},
    {37, false,
         "Error: Both the explicit and mesh channel routing methods have been\n"
         "selected.  Only one method may be specified.  Program terminated\n"
         "  (cards CHAN_EXPLIC and CHAN_MESH)\n"},
    {38, false,
         "You have specified both spatially-varied and uniform porosity for\n"
         "groundwater soil using both the gw_unif_porosity and gw_porosity_map\n"
         "project file cards. Only one of these may be specified.\n"
         "Select only one option.\n"},
    {39, true,
         "Warning: You have specified neither spatially-varied, uniform, or mapping table porosity for\n"
         "groundwater soil without using both the gw_unif_porosity and\n"
         "gw_porosity_map project file cards. Groundwater porosities will be the.\n"
         "same as those in the last layer of your soil input table.\n"},
    {40, false,
         "You have specified both spatially-varied and uniform hydraulic\n"
         "conductivity for groundwater soil using both the gw_unif_hycond and\n"
         "gw_hycond_map project file cards. Only one of these may be specified.\n"
         "Select only one option.\n"},
    {41, true,
         "Warning: You have specified neither spatially-varied, uniform, or mapping table hydraulic \n"
         "conductivity for groundwater soil without using both the gw_unif_hycond\n"
         "and gw_hycond_map project file cards. Groundwater hydraulic conductivities \n"
         "will be taken from the soil input table.\n"},
    {42, false,
         "Error: You have specified both groundwater routing and Sacramento soil moisture\n"
         "accounting.  These two methods are mutually-exclusive.  Use one or the other.\n"
         "  (cards GW_SIMULATION and SACRAMENTO)\n"},
    {43, false,
         "Error: You have specified that PLUVO is being run within QRM, but you did\n"
         "not specify the model(s) that are being co-run.  The present options are:\n"
         "VEGO.  If you want to run with VEGO for instance, you must place the VEGO\n"
         "project file card in the project file. \n"},
    {44, false,
         "Error: PLUVO is running within QRM in event mode.  The QRM_EVENT_NUM card\n"
         "was placed in the PLUVO project file without an argument.  The\n"
         "QRM_EVENT_NUM card must be followed by an integer argument that specifies\n"
         "the event number to be simulated.  If 'QRM_EVENT_NUM 0' is specified,\n"
         "then PLUVO writes out all available precip. events into the file named\n"
         "QRM_PRECIP.SUM, and terminates.  If the QRM_EVENT_NUM argument is greater than\n"
         "0, then that particular event is simulated.  Check the project file. \n"},
    {45, false,
         "Error: Groundwater simulations in PLUVO within the QRM environment\n"
         "are not yet supported. \n"},
    {46, false,
         "Error: You have specified that PLUVO is being run with VEGO, but you did\n"
         "not specify that PLUVO is being run within the QRM environment.\n"
         "PLUVO only runs with VEGO in the QRM environment.  You must place the\n"
         "QRM project file card in the project file, and pay close attention to\n"
         "start-up conditions. (e.g. QRM_EVENT_NUM card). \n"},
    {48, false,
         "Error: Can't open theta location output file: {file}\n"
         "You specify the name of the output file which will contain the soil moisture\n"
         "ordinates at the points specified in the file {what}\n"
         "This is done by using the OUT_THETA_LOCATION card in the project file.\n"},
    {49, false,
         "Error: Can't open concentration location output file: {what}\n"
         "You specify the name of the output file which will contain the concentration\n"
         "ordinates at the points specified in the file {file}\n"
         "This is done by using the OUT_CON_LOCATION card in the project file.\n"},
    {50, false,
         "Error: Can't open depth location output file: {what}\n"
         "You specify the name of the output file which will contain the depth\n"
         "ordinates at the points specified in the file {file}\n"
         "This is done by using the OUT_DEP_LOCATION card in the project file.\n"},
    {51, false,
         "Error: Can't open hydrograph location output file: {what}\n"
         "You specify the name of the output file which will contain the hydrograph\n"
         "ordinates at the points specified in the file {file}\n"
         "This is done by using the OUT_HYD_LOCATION card in the project file.\n"},
    {52, false,
         "Error: Time step is 0 seconds.\n"
         "  (card TIMESTEP, seconds)\n"},
    {55, true,
         "Warning: Write hydrograph time step not specified, defaulting to 1 hour.\n"},
    {56, false,
         "Error: Outlet slope not specified.\n"
         "  (card OUTSLOPE, m/m)\n"},
    {57, false,
         "Error: Latitude and longitude of basin centroid required for long-term simulations.\n"
         "Specify these in the project file using keywords 'latitude' and 'longitude'\n"},
    {58, false,
         "Error: GMT time offset required for long-term simulations.\n"
         "Specify the offset in the project file using keyword 'GMT'\n"},
    {59, false,
         "Error: Can't open output file: {file}\n"},
    {64, false,
         "Unable to open Mapping Table file: {file}\n"},
    {65, false,
         "Unable to open index file {file}\n"},
    {66, false,
         "Problem reading mapping table file -- no entries found in table {what} (NUM_IDS is 0)\n"},
    {67, false,
         "There is a problem with the wetlands index map.  It contains\n"
         "{n1} ID's, while the mapping table file contains {n2} ID's.\n"
         "The index map and mapping table file must have the same number\n"
         "of ID's. \n"
         "  (WETLAND_PROPERTIES section of the mapping table {file}, card MAPPING_TABLE)\n"},
    {68, false,
         "The number of wetland ids specified in the master table file \n"
         "is over 300!  This is highly unusual.  I'm bombing... in a   \n"
         "dazed and confused state.  So many wetlands!\n"
         "  (WETLAND_PROPERTIES section of the mapping table {file}, card MAPPING_TABLE)\n"},
    {69, false,
         "Error reading the contaminant transport tables in the mapping table file.\n"
         "  (The CONTAMINANT_TRANSPORT section of the MAPPING_TABLE file, see above.)\n"},
    {71, false,
         "Index ID exceeds table limit, file: {file} [row {n1}:col {n2}]\n"},
    {72, false,
         "Incorrect number of rows and columns in map: {file}\n"
         "  (rows x columns: the map {what}; cards ROWS and COLS)\n"},
    {73, false,
         "Incorrect number of rows in map: {file}\n"
         "  (the map has {n1} rows, the grid {n2}: card ROWS)\n"},
    {74, false,
         "Incorrect number of columns in map: {file}\n"
         "  (the map has {n1} columns, the grid {n2}: card COLS)\n"},
    {76, false,
         "Error: unable to open the aquatic environment file {file}.\n"},
    {77, false,
         "Error: The header for the aquatic environment file is invalid or does not match \n"
         " the current version. \n"
         " The aquatic environment file specified is: {file}\n"
         " The header should be : {what}\n"},
    {78, false,
         "Error: An index [{n1}] in the aquatic environment table is greater than the\n"
         "number of IDs specified [{n2}]\n"
         " (File: {file})\n"},
    {79, false,
         "Error: The NUTRIENTS card in the project file must be specified before the {what} card\n"},
    {80, false,
         "Error: Unable to open the nutrient file {file}\n"},
    {81, false,
         "Error: Unable to open the overland Aquatic Environment map.\n"
         "  (File: {file}, from the OV_MAP line of the aquatic environment file of the AQ_ENV card)\n"},
    {83, false,
         "Error: Unable to open the overland pump file\n"},
    {84, false,
         "Error: The OV_BOUNDARY card has been specified in the project file but the \n"
         "       OVERLAND_BOUNDARY table was not found...\n"},
    {85, false,
         "Error: Incorrect usage of the RATING_CURVE card. It should be STRUCTTYPE RATING_CURVE \"elev series name\"\n"
         "The elevation series is missing\n"},
    {86, false,
         "Error: The elevation series for a RATING_CURVE card is not found. Make sure that the elevation series\n"
         " file is in the project file before the channel input file and that the elevation series is defined."},
    {87, false,
         "Error: Incorrect usage of the SCHEDULED_RELEASE card. It should be STRUCTTYPE SCHEDULED_RELEASE \"time series name\"\n"
         "The time series is missing\n"},
    {88, false,
         "Error: The time series for a SCHEDULED_RELEASE card is not found. Make sure that the time series\n"
         " file is in the project file before the channel input file and that the time series is defined."},
    {89, false,
         "Error: Incorrect usage of the RULE_CURVE card. It should be STRUCTTYPE RULE_CURVE \"elev series name\"\n"
         "The elevation series is missing\n"},
    {90, false,
         "Error: The elevation series for a RULE_CURVE card is not found. Make sure that the elevation series\n"
         " file is in the project file before the channel input file and that the elevation series is defined."},
    {91, false,
         "Error: The number of sediments specified in the SEDIMENTS table is {n1} while the number of sediments \n"
         "specified in the SED_EROS_PROPS table is {n2}. The values must match.\n"},
    {92, false,
         "Error: Sediment transport specified but sediments table missing in the .cmt file.\n"
         "  The SOIL_EROSION card asks for sediment transport, which needs a SEDIMENTS\n"
         "  section (with NUM_SED of 1 or more) in the mapping table {file}\n"
         "  (card MAPPING_TABLE); add it, or remove the SOIL_EROSION card.\n"},
    {93, false,
         "Error: Unable to read the soil erosion properties table from mapping table file\n"
         "  {file} (card MAPPING_TABLE): the SOIL_EROSION card needs its SOIL_EROSION_PROPS section.\n"},
    {95, true,
         "Warning: There are no segments in the K4 segment map.\n"},
    {96, true,
         "Warning: The PLUVO to K4 internal segment flux option is turned on\n"
         "But there are no segments in the K4 segment map or in the link-node to segment file.\n"},
    {97, false,
         "Error: In the K4 internal stream flux to segment file, some link/node pairs \n"
         "refer to a segment of 0 or a segment that is not in the segment map file.\n"},
    {98, false,
         "Error: Unable to open the K4 internal flux output file [{file}].\n"},
    {99, false,
         "Too many super-junctions (>1000!) in superlink.  Your network is too large.\n"
         "  (File: {file})\n"},
    {100, false,
         "Too many nodes (>1000!) in one link in superlink.  Your network is too large.\n"
         "  (File: {file}, line {n1}: an SLINK record of {n2} pipes)\n"},
    {101, false,
         "Too many superlinks (>1000!) in superlink.  Your network is too large.\n"
         "  (File: {file})\n"},
    {102, false,
         "Error in creating radar mapping to grid.\n"},
    {103, false,
         "Error: unable to read value for CALIB_COMP_DATA. Please provide one of DAILY, EVENT. \n"},
    {104, false,
         "Error: unable to read value for CALIB_OBJ_FUNC. Please provide one of RMSE, HMLE. \n"},
    {115, false,
         "Unable to open stream map file {file}\n"},
    {116, false,
         "Stream map file does not use correct header (file: {file})\n"},
    {117, false,
         "NLINKS or MAXNODES card in stream map file does not match channel input file (file: {file})\n"},
    {118, false,
         "Error reading data from stream map file. Check to make sure that the correct number of \n"
         "data points exist for each link. (file: {file})\n"},
    {119, false,
         "Error: Nutrient constituent to use mapping table for input value but no mapping table exists (Grid): {what}\n"},
    {120, false,
         "Error: Nutrient constituent to use mapping table for input value but no mapping table exists (Stream): {what}\n"},
    {122, false,
         "no convergence in culvert critical depth routine\n"},
    {123, false,
         "arch culverts not yet supported in subroutine crit_calc() \n"},
    {125, false,
         "Error: The number of contaminants is not a positive value.\n"
         "  (The cards OV_CON_TRANS and CHAN_CON_TRANS need a CONTAMINANT_TRANSPORT section\n"
         "  with NUM_CONTAM in the mapping table of the MAPPING_TABLE card.)\n"},
    {126, false,
         "Error: the mapping table for the groundwater table is not set up correctly. Check index map file names.\n"},
    {127, false,
         "Error: Stream head boundary time series ({what}) can not be found. Check project file.\n"},
    {131, false,
         "Error: Pipe invert must be above the bottom of the aquifer\n"},
    {132, false,
         "You are trying to simulate Richards' Equation soil dynamics but without using a valid soil type index map.\n"
         "Index map filename = {file}\n"},
    {133, false,
         "Error: NaN error in groundwater tile exchange\n"},
    {134, false,
         "PLUVO crashed during an update of Superlink, Check your Superlink/Supernode network/numbering {file}\n"},
    {135, false,
         "Error: observed data file improperly formatted.\n"},
    {136, false,
         "You are trying to simulate MLGA soil dynamics but without using a valid soil type index map.\n"
         "Index map filename = {file}\n"},
    {240, false,
         "Error: the model time step of {n1} s (card TIMESTEP) is longer than the 3600 s between the\n"
         "hydrometeorological records of a long-term run, so some records would never be used.\n"
         "Give a time step of 3600 s or less.\n"},
    {241, false,
         "Error: the model time step of {file} s (card TIMESTEP) is longer than a long-term run\n"
         "of {what} can take: with that card the overland flow takes each model step whole,\n"
         "so the soil cannot take the step in the short parts that standing water needs, and\n"
         "beyond {n2} s its discharge, infiltration and evapotranspiration would move with the\n"
         "step. Give a TIMESTEP of {n2} s or less (see \"Long-term steps\" in docs/limits.md).\n"},
    {260, false,
         "Error: the storm-drain solution is no longer finite or has diverged at superlink {n1} node {n2}, "
         "{what} minutes into the run; check the network and the time step.\n"},
    {261, false,
         "Error: the storm-drain solution is no longer finite or has diverged at superjunction {n1}, "
         "{what} minutes into the run; check the network and the time step.\n"},
    {272, false,
         "Error: constituent {n1} ({what}): {file}.\n"
         "The run stops at this step (exit status 1); its outputs keep the records written\n"
         "before it.\n"},
    {280, false,
         "Error: Time step is {what} seconds; it must be more than 0.001 seconds (card TIMESTEP, or "
         "ST_TIME_STEP when that is shorter).\n"},
    {281, false,
         "Error: Outlet slope {what} is below 1e-9 m/m (card OUTSLOPE).\n"},
    {350, false,
         "Error: {what}: the folder {file} for its output does not exist, nor does the folder\n"
         "above it (pluvo makes one missing folder level only).\n"},
    {351, false,
         "Error: {what}: {file} is not a folder, so the output cannot be written in it.\n"},
    {352, false,
         "Error: {what}: the folder {file} for its output cannot be written.\n"},
    {353, false,
         "Error: {what}: the folder {file} for its output cannot be made.\n"},
    {354, false,
         "Error: map {file} is an ESRI ASCII grid (its header begins with \"{what}\").\n"
         "pluvo reads a header of six lines, each a word and a value, in this order:\n"
         "north:, south:, east:, west: (the edges, m), rows:, cols: (the counts);\n"
         "docs/gis.md (\"From a GIS grid to a run\") converts an ESRI grid.\n"},
    {356, true,
         "Warning: {n2} cells of the watershed mask {file} hold the value {n1}; every value\n"
         "other than 0 marks a watershed cell (no-data cells outside the watershed must hold 0).\n"},
    {357, true,
         "Warning: {n2} further cells of the watershed mask {file} hold {n1} more values\n"
         "other than 0 and 1.\n"},
    {358, false,
         "Error: the project file has no TOT_TIME card. A single-event run lasts TOT_TIME minutes\n"
         "from its start (TOT_TIME 120 runs two hours); without it the run would end at once.\n"},
    {359, false,
         "Error: the cell size {what} m (card GRIDSIZE) is below 0.01 m: the grid was left in\n"
         "geographic coordinates (degrees). Project the maps to a metric grid and give its cell\n"
         "size in metres.\n"},
    {360, false,
         "Error: the card {what} names the point-input file {file}, but the project routes no\n"
         "channels (no CHAN_EXPLIC card), so its inflows would never reach the network.\n"
         "Route the channels or leave the card out.\n"},
    {361, false,
         "Error: the project file has no {what} card: every run writes its {file} file.\n"
         "Give the card with a file name (as in {what} out.txt).\n"},
    {362, true,
         "Warning: the outlet cell (OUTROW {n1}, OUTCOL {n2}) lies inside the watershed: all four\n"
         "of its neighbours are watershed cells. The water of the watershed leaves the grid\n"
         "over OUTSLOPE at this cell only, so it belongs on the edge of the mask, where the\n"
         "main stream leaves it.\n"},
    {363, false,
         "Error: elevation map {file}: {n1} cells of the watershed hold the no-data value -9999\n"
         "(the first at {what}); a no-data cell inside the watershed would be taken as a pit\n"
         "10 km deep. Fill the DEM there, or set the mask to 0 at those cells.\n"},
    {364, false,
         "Error: the END_TIME card gives {what}, which is not later than the start of the run,\n"
         "{file}; the run would stop at its first step. Give an END_TIME after the start\n"
         "(START_DATE and START_TIME, or the first rain event), or leave the card out.\n"},
    {365, false,
         "Error: the card {what} names an input file that does not exist; tried {file}.\n"
         "Check the name and its folder (a relative name is looked for in the working\n"
         "folder, then in the project folder).\n"},
    {366, false,
         "Error: the project file gives no outlet: {what} missing (or 0).\n"
         "OUTROW and OUTCOL give the row and column (from 1) of the outlet cell, on the edge\n"
         "of the watershed mask where the main stream leaves it; OUTSLOPE gives the slope\n"
         "(m/m) over which the water leaves that cell.\n"},
    {367, true,
         "Warning: the outlet cell (OUTROW {n1}, OUTCOL {n2}) lies {file}.\n"
         "Water leaves the grid over OUTSLOPE at the outlet cell only: put it where the main\n"
         "stream leaves the watershed, at its lowest edge (check OUTROW and OUTCOL).\n"},
    {368, true,
         "Warning: {file},\n"
         "outside the 0.1 to 500 mm/h of real rain; rain rates are read in mm/h\n"
         "(a rate given in m/h or in inches is 1000 or 25.4 times too small).\n"},
    {369, true,
         "Warning: the run lasts {n1} minutes (card TOT_TIME) but the rain lasts {n2} minutes\n"
         "(card RAIN_DURATION): the rest of the rain never falls. TOT_TIME is in minutes.\n"},
    {370, true,
         "Warning: the run ends at {what} (TOT_TIME {n1} minutes after its start), before the\n"
         "rain of event {n2} ends at {file}: the rest of the rain never falls.\n"
         "TOT_TIME is in minutes.\n"},
    {380, false,
         "Error: writing the output file {file} ({what}) failed: the file is incomplete\n"
         "(a full disk, a lost file system or a device that takes no data); the run fails.\n"},
    {381, false,
         "Error: the output file {file} ({what}) written at the start of the run could not\n"
         "be put in place of the earlier file; the run fails.\n"},
    {382, false,
         "Error: {what}: the output {file} is not a regular file (a pipe, a device or a socket);\n"
         "pluvo writes regular files, /dev/null, /dev/stdout, /dev/stderr or /dev/full only.\n"},
    {390, false,
         "Error: {what}: the output {file} is a folder; the output is written there or\n"
         "nowhere. Name a file for it, or move the folder away.\n"},
    {391, false,
         "Error: {what}: the output {file} cannot be written (a read-only file, or one on a\n"
         "file system that takes no writes); the output is written there or nowhere.\n"
         "Make the file writable, or name another file.\n"},
    {392, false,
         "Run stopped by signal {what} at minute {file} of the simulation.\n"
         "Every output holds the run up to that minute in whole records, and the totals\n"
         "below cover the same time; the outputs of an earlier run were replaced when\n"
         "this run began.\n"},
    {393, false,
         "Run stopped by signal {what} before its first step; no file was changed.\n"},
    {394, false,
         "Signal {what} received: the {file} starts no further run.\n"},
    {395, false,
         "Error: another pluvo run ({what}) is writing the outputs of this project: it holds\n"
         "the lock {file}. Wait for it to end, or give this run other output names or\n"
         "another OUTPUT_FOLDER. (A run that ended or crashed holds no lock: a lock file\n"
         "left behind never refuses a run.)\n"},
    {396, false,
         "Error: the lock file {file} cannot be made, so this run cannot make sure that no\n"
         "other run writes the same outputs.\n"},
};

// Taken from the array size, so adding an entry updates the count. find_message's binary search
// also needs the new entry placed in code order and its code not repeated.
constexpr int kMessageCount = static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]));

// Length of a text field that is normally NUL-terminated; never reads past
// the field even when a caller filled it to the last byte.
size_t field_length(const char* field, size_t width) {
    // Counts bytes up to the first NUL or up to width, whichever comes first. With width 8, "abc"
    // gives 3, and eight non-NUL bytes give 8 without reading a ninth.
    size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return n;
}

// Appends the message of `entry` with the fields of `rec` to `out`.
void append_message(const message_entry& entry, const error_info& rec, std::string& out) {
    // Scans the template one byte at a time until its terminating NUL, and appends either a
    // literal byte or the text of a marker.
    const char* p = entry.text;
    while (*p) {
        // A '{' that starts none of the four markers falls through to the literal copy below. For
        // example, "{x}" is printed as "{x}".
        if (*p == '{') {
            // strncmp stops at the first byte that differs. A '{' at the very end of a template is
            // therefore compared against the NUL, fails, and is copied as a literal.
            if (std::strncmp(p, "{what}", 6) == 0) {
                // The length comes from field_length with the field's own size. A what field
                // filled to its last byte is still appended only up to its end.
                out.append(rec.what, field_length(rec.what, sizeof(rec.what)));
                // Moves past all six bytes of the marker. The continue then skips the literal
                // copy, so no part of the marker reaches the output.
                p += 6;
                continue;
            }
            if (std::strncmp(p, "{file}", 6) == 0) {
                // Same as for {what}, but bounded by the size of file_name. Several templates use
                // {file} for text that is not a file name, such as a time step or a minute.
                out.append(rec.file_name, field_length(rec.file_name, sizeof(rec.file_name)));
                p += 6;
                continue;
            }
            // The numeric markers are four bytes long, so their match length and advance are 4,
            // not 6.
            if (std::strncmp(p, "{n1}", 4) == 0) {
                // Decimal text with a sign when needed: number1 = -9999 becomes "-9999", and 0
                // becomes "0".
                out += std::to_string(rec.number1);
                p += 4;
                continue;
            }
            if (std::strncmp(p, "{n2}", 4) == 0) {
                out += std::to_string(rec.number2);
                p += 4;
                continue;
            }
        }
        // Every other byte is copied unchanged, including the line ends and trailing blanks of the
        // catalogue texts.
        out += *p++;
    }
}

// Copies `text` into the field `field` of `width` bytes, cut to width-1
// characters and always NUL-terminated.
void copy_field(char* field, size_t width, const char* text) {
    // The field keeps at most width-1 bytes of text, so the NUL always fits. With width 5,
    // "abcdefg" is stored as "abcd" and a NUL. A text shorter than that is copied whole.
    const size_t n = field_length(text, width - 1);
    std::memcpy(field, text, n);
    // Only the text and one NUL are written. Bytes after the NUL keep whatever an earlier, longer
    // text left there, and field_length never reads past the NUL.
    field[n] = '\0';
}

// A code missing from the catalogue, including 0 and negative codes, is not a warning. Only
// entries with their warning flag true count.
bool is_warning_code(int code) {
    const message_entry* entry = find_message(code);
    return entry != nullptr && entry->warning;
}

}  // namespace

// Gives the whole table in code order. count may be null when the caller needs only the pointer.
const message_entry* message_catalogue(int* count) {
    if (count) *count = kMessageCount;
    return kMessages;
}

// Binary search over kMessages, which relies on the table being sorted by ascending code with no
// code repeated. An unknown code returns nullptr, and so does any code below the first or above
// the last entry.
const message_entry* find_message(int code) {
    int lo = 0;
    int hi = kMessageCount - 1;
    while (lo <= hi) {
        // Written as lo plus half the gap rather than (lo+hi)/2, so the sum of the two indices is
        // never formed.
        const int mid = lo + (hi - lo) / 2;
        if (kMessages[mid].code == code) return &kMessages[mid];
        // A middle code below the one sought drops the lower half, including mid. Otherwise the
        // upper half is dropped. The range shrinks at each step until lo passes hi.
        if (kMessages[mid].code < code) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return nullptr;
}

// Fills a caller's buffer with the same text that report_error would print for code and rec, cut
// to out_size-1 bytes and NUL-terminated. It does not change rec, print, or book anything.
void compose_message(int code, const error_info& rec, char* out, int out_size) {
    // A null buffer or a size of 0 or less leaves the buffer untouched. out_size 1 gives an empty
    // string.
    if (out == nullptr || out_size <= 0) return;
    // Cleared first, so an unknown code leaves an empty string rather than old contents.
    out[0] = '\0';
    const message_entry* entry = find_message(code);
    if (entry == nullptr) return;
    std::string text;
    append_message(*entry, rec, text);
    // Takes the smaller of the text length and out_size-1. With out_size 10 and a 25-byte message,
    // 9 bytes are copied and the NUL goes in out[9].
    const size_t n = text.size() < static_cast<size_t>(out_size - 1) ? text.size()
                                                                      : static_cast<size_t>(out_size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Writes a report text to stdout, and to the summary file when there is one. Returns only the byte
// count that fwrite reported for stdout; the summary copy is not counted. A null text writes
// nothing and returns 0.
int write_report_text(file_object* summary, const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    // A refusal comes after the lines held back until the project was read.
    console_release_held();
    // The held lines are released first and the console's live line is ended next, so the report
    // starts after both on the console.
    console_end_live_line();
    // fwrite, not printf: inserted file names may hold '%' or '\'.
    const size_t written = std::fwrite(text, 1, n, stdout);
    // Flushed after each text, so a refusal is on the console even when the run stops right after
    // it.
    std::fflush(stdout);
    // Skipped when no summary object is set or it has no open handle. The result of this write is
    // not checked.
    if (summary != nullptr && summary->handle != nullptr) {
        std::fwrite(text, 1, n, summary->handle);
        std::fflush(summary->handle);
    }
    return static_cast<int>(written);
}

// Prints the record's message and then consumes the record. A positive code first writes a blank
// line and sets stop to 1. A catalogued code then has its text printed. A warning code sets stop
// back to 0 and also books the text. Code 55 gives a blank line, its text, stop 0 and one booked
// warning. Code 3 gives a blank line, its text and stop 1. A code of 0 or less prints nothing and
// leaves stop as it was.
void report_error(error_info& rec) {
    if (rec.code > 0) {
        write_report_text(current_summary_file, "\n");
        rec.stop = 1;
    }
    // An uncatalogued positive code still gets the blank line and stop = 1, but no message text.
    const message_entry* entry = find_message(rec.code);
    if (entry != nullptr) {
        std::string text;
        append_message(*entry, rec, text);
        write_report_text(current_summary_file, text.c_str());
    }
    // is_warning_code is true only for a found entry, so entry is not null on this path.
    if (is_warning_code(rec.code)) {
        rec.stop = 0;
        std::string text;
        // The message is built again because the earlier string belongs to the block above. The
        // booked copy has the same fields as the printed one.
        append_message(*entry, rec, text);
        book_warning(text.c_str());
    }
    // Only the code is reset. what, file_name, number1, number2 and stop keep their values for the
    // caller and for later reports.
    rec.code = 0;
}

// Stores one warning text for the summary. Beyond the cap the text is only counted. A null text is
// neither stored nor counted.
void book_warning(const char* text) {
    if (text == nullptr) return;
    // The check comes before trimming, so a text that trims to nothing still takes a slot once
    // accepted. When the list is full, only dropped_warnings grows.
    if (static_cast<int>(booked_warnings.size()) >= kMaxBookedWarnings) {
        ++dropped_warnings;
        return;
    }
    // Without the leading blank lines and the last line end: the summary
    // lists each text as one entry.
    while (*text == '\n') ++text;
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    booked_warnings.push_back(t);
}

// Formats a refusal message and writes it like a report, even when super_quiet_flag is set. It
// then reports the record with code kErrorPrinted. That code is applied with the record's other
// fields kept.
void refuse_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass with a null buffer and size 0 only measures the text: it returns the length
    // without the NUL, or a negative value on a format error. It uses up args, so the second pass
    // needs the copy.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One extra byte for the NUL that vsnprintf writes. On a format error or an empty result the
    // string is a single NUL, so an empty text is written.
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    write_report_text(current_summary_file, text.c_str());
    // The refusal text is already written. set_error with only a code replaces the code and keeps
    // what and file_name.
    set_error(kErrorPrinted);
    // With a positive kErrorPrinted this writes a blank line after the text and sets stop to 1.
    // Any catalogue text for that code follows.
    report_error(error_record);
}

void print_warning(const char* format, ...) {
    // The formatted warning is cut to 2047 characters plus a NUL. The cut text is what the console
    // shows and what the summary lists.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // SUPER_QUIET prints nothing but refusals; the summary lists the warning.
    if (!super_quiet_flag) console_print_text(text);
    // Booked whether or not it was printed, so the summary still lists it in quiet runs.
    book_warning(text);
}

// Counts only the stored texts, not the dropped ones.
int booked_warning_count() { return static_cast<int>(booked_warnings.size()); }

// An index below 0 or at or past the count gives "", not an error. A returned pointer stays valid
// only until the list is next added to or cleared.
const char* booked_warning(int i) {
    return i >= 0 && i < booked_warning_count() ? booked_warnings[static_cast<size_t>(i)].c_str()
                                                : "";
}

// Warnings refused since the last clear_booked_warnings, whether they came from book_warning,
// print_warning or report_error.
int dropped_warning_count() { return dropped_warnings; }

// Prints a numbered-free list of the booked warnings on stdout, headed by the total. It prints
// nothing when no text is stored.
void print_booked_warnings() {
    const int n = booked_warning_count();
    if (n == 0) return;
    console_end_live_line();
    // The heading counts stored and dropped warnings together: 3 stored and 2 dropped print
    // "Warnings (5, ...)". Only the 3 stored texts follow.
    std::printf("\nWarnings (%d, also in the summary file):\n", n + dropped_warnings);
    for (const std::string& text : booked_warnings) {
        // One entry a warning; its further lines indented under it.
        std::string shown = "  - ";
        // Each line end inside a text is followed by four blanks, so later lines sit under the
        // text after "  - ". "A\nB" prints as "  - A" and then "    B".
        for (char c : text) {
            shown += c;
            if (c == '\n') shown += "    ";
        }
        std::printf("%s\n", shown.c_str());
    }
    // The dropped texts themselves are not kept. Only their count is printed here.
    if (dropped_warnings > 0) std::printf("  - and %d more (see above).\n", dropped_warnings);
    std::fflush(stdout);
}

// Resets both the list and the dropped count, so the next run's heading and cap start from zero.
void clear_booked_warnings() {
    booked_warnings.clear();
    dropped_warnings = 0;
}

// Books and prints warning 368 for a rain rate outside the accepted range, then puts the error
// record back as it was. A rate of 0 or less returns at once, and so does NaN, because !(NaN > 0)
// is true. A rate inside kLeastRainRate..kGreatestRainRate also returns at once.
void warn_rain_rate(const char* source, double rate) {
    if (!(rate > 0.0) || (rate >= kLeastRainRate && rate <= kGreatestRainRate)) return;
    char text[1000];
    // %.6g gives six significant digits: source "PRECIP_UNIF gives" and rate 0.05 make
    // "PRECIP_UNIF gives a rain rate of 0.05 mm/h". The text is cut to 999 characters.
    std::snprintf(text, sizeof text, "%s a rain rate of %.6g mm/h", source, rate);
    // The whole record is copied, so a pending code, its fields and stop survive. Without this,
    // report_error would set the pending code to 0 and stop to 0.
    const error_info saved = error_record;
    // The composed text goes into file_name, which message 368 shows through {file}. what is
    // passed as null and so keeps its value.
    set_error(kWarningRainRate, nullptr, text);
    report_error(error_record);   // a warning: the run goes on
    // Restores the code, text fields, numbers and stop that were there before the warning.
    error_record = saved;
}

// Sets the code and copies only the text arguments that are not null, each cut to its field width.
// A null argument keeps the field's earlier text. number1, number2 and stop are not changed.
void set_error(int code, const char* what, const char* file_name) {
    error_record.code = code;
    if (what != nullptr) copy_field(error_record.what, sizeof(error_record.what), what);
    if (file_name != nullptr) {
        copy_field(error_record.file_name, sizeof(error_record.file_name), file_name);
    }
}

// Sets the code and both numbers for the {n1} and {n2} markers. what and file_name keep their
// earlier text, so callers that need them also call set_error.
void set_error_numbers(int code, int number1, int number2) {
    error_record.code = code;
    error_record.number1 = number1;
    error_record.number2 = number2;
}
