# Frames per second by window size, one bar per program.
# gnuplot -e "data='frame_rate.dat'; output='frame_rate.png'" frame_rate.gp
set terminal pngcairo size 800,450 font ",11"
set output output
set title "Frames per second by window size (median)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top right
set ylabel "frames per second"
set yrange [0:*]
set grid ytics
plot data using 2:xtic(1) title columnheader(2) lc rgb "#d62728", \
     '' using 3 title columnheader(3) lc rgb "#ff9896", \
     '' using 4 title columnheader(4) lc rgb "#7f7f7f", \
     '' using 5 title columnheader(5) lc rgb "#1f77b4"
