/* Sorting signed 16-bit values in xdata: recursive quicksort (reentrant, frames on the stack),
   insertion sort, and a byte shell sort in idata. */
#include <stdint.h>

#include "sim_done.h"

#define COUNT 160

__xdata int16_t quick[COUNT];
__xdata int16_t insertion[COUNT];
__idata uint8_t bytes[48];
__xdata uint8_t sorted_ok;

/* Recurses into the smaller part and loops on the larger, so the depth stays logarithmic and the
   frames fit the 8051's on-chip stack. */
static void quicksort(__xdata int16_t *a, int16_t lo, int16_t hi) __reentrant
{
    while (lo < hi) {
        int16_t i = lo, j = hi;
        int16_t pivot = a[(lo + hi) / 2];
        while (i <= j) {
            while (a[i] < pivot)
                i++;
            while (a[j] > pivot)
                j--;
            if (i <= j) {
                int16_t t = a[i];
                a[i] = a[j];
                a[j] = t;
                i++;
                j--;
            }
        }
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

static void insertion_sort(__xdata int16_t *a, uint8_t n)
{
    uint8_t i;
    for (i = 1; i < n; i++) {
        int16_t v = a[i];
        uint8_t j = i;
        while (j > 0 && a[j - 1] > v) {
            a[j] = a[j - 1];
            j--;
        }
        a[j] = v;
    }
}

static void shell_sort(__idata uint8_t *a, uint8_t n)
{
    uint8_t gap, i, j;
    for (gap = n / 2; gap > 0; gap /= 2)
        for (i = gap; i < n; i++)
            for (j = i; j >= gap && a[j - gap] > a[j]; j -= gap) {
                uint8_t t = a[j];
                a[j] = a[j - gap];
                a[j - gap] = t;
            }
}

void main(void)
{
    uint8_t i;
    uint32_t seed = 12345;
    for (i = 0; i < COUNT; i++) {
        seed = seed * 1103515245UL + 12345;
        quick[i] = insertion[i] = (int16_t)(seed >> 12);
    }
    for (i = 0; i < sizeof bytes; i++)
        bytes[i] = (uint8_t)(i * 73 + 11);
    quicksort(quick, 0, COUNT - 1);
    insertion_sort(insertion, COUNT);
    shell_sort(bytes, sizeof bytes);
    sorted_ok = 1;
    for (i = 1; i < COUNT; i++)
        if (quick[i - 1] > quick[i] || quick[i] != insertion[i])
            sorted_ok = 0;
    sim_done();
}
