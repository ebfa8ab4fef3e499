# esri_to_pluvo.awk: an ESRI ASCII grid to the grid map pluvo reads.
# -v kind=mask: 1 for every cell with a value, 0 for no-data cells and cells of 0.
# Each line is built as one string: assigning fields one by one would rebuild
# the record at every field, which takes minutes on a grid of a thousand columns.
!started && $1 ~ /^[A-Za-z]/ {
    key = tolower($1)
    if (key == "ncols") ncols = $2
    else if (key == "nrows") nrows = $2
    else if (key == "xllcorner") x = $2
    else if (key == "xllcenter") { x = $2; x_centre = 1 }
    else if (key == "yllcorner") y = $2
    else if (key == "yllcenter") { y = $2; y_centre = 1 }
    else if (key == "cellsize") size = $2
    else if (key == "nodata_value") { nodata = $2; has_nodata = 1 }
    else { print "esri_to_pluvo: no square cells: " $1 > "/dev/stderr"; exit 1 }
    next
}
!started {
    if (ncols == "" || nrows == "" || x == "" || y == "" || size == "") {
        print "esri_to_pluvo: the header lacks a count, corner or size" > "/dev/stderr"
        exit 1
    }
    if (x_centre) x -= size / 2
    if (y_centre) y -= size / 2
    printf "north: %.6f\nsouth: %.6f\neast: %.6f\nwest: %.6f\nrows: %d\ncols: %d\n",
           y + nrows * size, y, x + ncols * size, x, nrows, ncols
    started = 1
}
kind == "mask" {
    line = ""
    for (i = 1; i <= NF; i++)
        line = line (i > 1 ? " " : "") (((has_nodata && $i == nodata) || $i == 0) ? 0 : 1)
    print line
    next
}
{ print }
