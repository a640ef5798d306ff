nimb_catalogue(115)
nimb_catalogue(204)
