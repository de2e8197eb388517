// noisestats
