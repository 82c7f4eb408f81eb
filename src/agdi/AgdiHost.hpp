#pragma once
// The host interface as the exports see it: the records and codes they pass between µVision
// and the driver core.

#include "HostRecords.hpp"
