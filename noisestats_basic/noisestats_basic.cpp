// noisestats_basic
