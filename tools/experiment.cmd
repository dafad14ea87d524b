; Main job of the example host: one kernel command per line, tokens separated
; by "#" (the command words themselves by any other character). Lines that
; begin with ";" are comments. "@LIBDIR@" is the folder of the kernel library,
; where the model plug-ins lie too, "@EXT@" the file extension of a plug-in
; (".so", ".dll"); "!wait <t>" makes the host wait until the
; simulation time has reached t.
;
; The experiment: the loadrig model (a trolley with a swinging gripper, a
; motor on a spindle and a state controller; the gripper set-point steps from
; 0 to 0.1 at t = 2 s), 10 s with the Runge-Kutta 4 method, integration step
; 1e-4 s, output step 0.01 s, run by the kernel's worker thread into an
; ASCII_IO result file.
;
; A new handle: no time yet, nothing configured.
exec info simt
exec info inte
; Refused configurations answer with every error bit that applies.
conf inte#9#0#0.001#1e-6#-1
conf time#2#1
; The model.
daba getm#@LIBDIR@/loadrig@EXT@
; Time span; method index 2 (Runge-Kutta 4) with output step, integration
; step, absolute and relative tolerance; the result file.
conf time#0#10
conf inte#2#0.01#1e-4#1e-6#1e-6
conf datf#@LIBDIR@/../loadrig_result.dat#ASCII
; Recorded outputs: block paths, then variable names.
conf outp#5#loadrig#loadrig.katze_greifer#loadrig.katze_greifer#loadrig.controller.stateSpace#loadrig.antr.verstaerkung_motor#lage_greifer_soll#mbs1katzelage_katze1#mbs1greiferphi_greifer2#u_ist#m_motor1
conf grap#5#1#1#1#0#0
; What the kernel now reports.
exec info time
exec info inte
exec info datf
exec info outp
; Reset the integrator and the model, then run in the worker thread until
; the end time; the run stops by itself there.
exec rese totl
exec star
!wait 10
exec info simt
exec info erro
; The run has stopped at its end time; "exec stop" changes nothing more.
exec stop
; Closes the result file (its header now states the rows written).
quit
