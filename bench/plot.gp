# Nanoseconds per product against the number of products: the library and the two floors.
#   gnuplot -e "datafile='bench/results/latest.dat'; pngfile='bench/results/latest.png'" bench/plot.gp
set terminal pngcairo size 900,540 font "Sans,10"
set output pngfile
set title "Whole sessions over N generated products"
set logscale x
set xrange [60:1600000]
set xtics ("100" 100, "10 000" 10000, "100 000" 100000, "1 000 000" 1000000)
set xlabel "products (N)"
set ylabel "nanoseconds per product"
set yrange [0:*]
set grid
set key top left Left reverse
plot datafile using 1:2 with linespoints lw 2 pt 7 title "library", \
     datafile using 1:3 with linespoints lw 2 pt 5 title "floor 1: the database calls through cached pointers", \
     datafile using 1:4 with linespoints lw 2 pt 9 title "floor 2: the same, each call looked up by name"
