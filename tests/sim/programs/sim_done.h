/* Every conformance program ends by calling sim_done(); the harness stops both simulators
   before its first instruction, with the results left in idata and xdata. */
#ifndef SIM_DONE_H
#define SIM_DONE_H

void sim_done(void)
{
    for (;;)
        ;
}

#endif
