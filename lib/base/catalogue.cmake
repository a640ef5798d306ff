nimb_catalogue(107)
