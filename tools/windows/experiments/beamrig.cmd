; The beamrig model (a chain of seven joints with masses on a multibody
; core) for 0.5 s with the Runge-Kutta 4 method in the kernel's worker
; thread, into an ASCII_IO result file: run on both builds and compared
; (format of the example host's scripts in tools/experiment.cmd).
daba getm#@LIBDIR@/beamrig@EXT@
conf time#0#0.5
conf inte#2#0.01#1e-4#0#0
conf datf#@LIBDIR@/../beamrig_result.dat#ASCII
conf outp#3#beamrig.mbs1#beamrig.mbs1#beamrig.jointWithMass1.materialCharacteristics#singleMass1_2_3_4_5_6_mcPosition_2#singleMass1_2_3_4_5_6_mcPosition_3#torque1
exec rese totl
exec star
!wait 0.5
quit
