nimb_catalogue(103)
