// Helpers of the phone-line library's tests.
#pragma once
