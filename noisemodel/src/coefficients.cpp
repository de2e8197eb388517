// coefficients
