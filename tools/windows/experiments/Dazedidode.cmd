; The Dazedidode model (a sleeve on a pole with friction and a beak contact)
; for 2 s with the Runge-Kutta 4 method in the kernel's worker thread, into
; an ASCII_IO result file: run on both builds and compared (format of the
; example host's scripts in tools/experiment.cmd).
daba getm#@LIBDIR@/Dazedidode@EXT@
conf time#0#2
conf inte#2#0.01#5e-5#0#0
conf datf#@LIBDIR@/../Dazedidode_result.dat#ASCII
conf outp#2#Dazedidode.mbs1#Dazedidode.friction#ringpos3#F3
exec rese totl
exec star
!wait 2
quit
