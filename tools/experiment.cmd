; Main job of the example host: one kernel command per line, tokens separated
; by "#" (the command words themselves by any other character). Lines that
; begin with ";" are comments.
;
; The simulation time of a new handle, and the settings before configuration.
exec info simt
exec info time
exec info inte
; Time span, integration method (index, output step, integration step,
; absolute and relative tolerance), step sizes, result file.
conf time#0#2
conf inte#2#0.1#0.001#1e-6#1e-6
conf cons#0.05#0.001
conf datf#result.dat#ASCII
conf line vari#1e-6
; What the kernel now reports.
exec info time
exec info inte
exec info datf
exec info erro
; Refused configurations: every error bit that applies, in bit order.
conf inte#9#0#0.001#1e-6#-1
conf time#2#1
conf datf#result.dat#TEXT
; Reply switches.
prot data chan
prot fvec both
quit
