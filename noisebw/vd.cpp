// vd
