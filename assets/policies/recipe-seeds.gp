# The recipe's three seeds: speed along the road and off-road share, moving averages over 100
# updates; the fine-tuning follows each run's 30 M decisions. Run in a folder holding
# sSa.csv (the first stage's progress.csv) and sSb.csv (the fine-tuning's) for S = 1, 2, 3.
set datafile separator ","
set datafile missing ""
set key autotitle columnhead
set terminal pngcairo size 1000,760 font "DejaVu Sans,10"
set termoption noenhanced
set output "recipe-seeds.learning-curve.png"
set grid
set xrange [0:36e6]
set format x "%.0s%c"
N = 100
array ring[N]
push(v) = (seen = seen + 1, ring[(seen - 1) % N + 1] = v, 0)
average(v) = (push(v), m = (seen < N ? seen : N), (sum [k=1:m] ring[k]) / m)
set multiplot layout 2,1
set xlabel "decisions (the fine-tuning from 30 M)"
set ylabel "speed along the road (m/s, training)"
set key bottom right
plot for [s=1:3] sprintf("s%da.csv", s) using 2:($1 == 1 ? (seen = 0, average($16)) : average($16)) with lines lw 2 lc s title sprintf("seed %d", s), \
     for [s=1:3] sprintf("s%db.csv", s) using ($2 + 30e6):($1 == 1 ? (seen = 0, average($16)) : average($16)) with lines lw 2 dt 3 lc s title sprintf("seed %d, fine-tuning", s), \
     20.3747 with lines dt 2 lw 1 lc rgb "black" title "autopilot (baseline)"
set ylabel "off-road share (training)"
set key top right
plot for [s=1:3] sprintf("s%da.csv", s) using 2:($1 == 1 ? (seen = 0, average($17)) : average($17)) with lines lw 2 lc s title sprintf("seed %d", s), \
     for [s=1:3] sprintf("s%db.csv", s) using ($2 + 30e6):($1 == 1 ? (seen = 0, average($17)) : average($17)) with lines lw 2 dt 3 lc s title sprintf("seed %d, fine-tuning", s)
unset multiplot
