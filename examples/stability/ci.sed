s/-Nsteps 500/-Nsteps 100/
