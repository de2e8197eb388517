// noisebw
