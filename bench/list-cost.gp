# The cost of `service list` and its peers against the number of services:
# left the wall time of one run, right the cost per service once the start
# of a program (on the host, or in the guest for the driver's) is taken off. Called by report.py with datafile and outfile.
set terminal pngcairo size 1200,520 font "sans,10"
set output outfile
set multiplot layout 1,2 title "Listing N services, output into a pipe (medians; bars: p10-p90 of the runs)"
set logscale x
set grid
set offsets graph 0.04, graph 0.04, 0, 0
set xlabel "N (registered services / owned D-Bus names)"

set title "wall time of one run"
set logscale y
set ylabel "ms"
set key top left
plot datafile using 1:2:3:4 with yerrorlines lw 2 pt 7 title "service list", \
     datafile using 1:5:6:7 with yerrorlines lw 2 dt 2 pt 6 title "floor program (same servers)", \
     datafile using 1:8:9:10 with yerrorlines lw 2 pt 5 title "busctl list", \
     datafile using 1:11:12:13 with yerrorlines lw 2 pt 9 title "sd-bus Introspect loop", \
     datafile using 1:14:15:16 with yerrorlines lw 2 pt 11 title "service list, binder driver (guest)", \
     datafile using 1:17:18:19 with yerrorlines lw 2 dt 2 pt 10 title "floor program, binder driver (guest)"

set title "cost per service: (wall time - program start) / N"
set ylabel "us per service"
set key top right
plot datafile using 1:20 with linespoints lw 2 pt 7 title "service list", \
     datafile using 1:21 with linespoints lw 2 dt 2 pt 6 title "floor program (same servers)", \
     datafile using 1:22 with linespoints lw 2 pt 5 title "busctl list", \
     datafile using 1:23 with linespoints lw 2 pt 9 title "sd-bus Introspect loop", \
     datafile using 1:24 with linespoints lw 2 pt 11 title "service list, binder driver (guest)", \
     datafile using 1:25 with linespoints lw 2 dt 2 pt 10 title "floor program, binder driver (guest)"
unset multiplot
