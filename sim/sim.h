// The simulated K-line interface and ECU.
#pragma once
