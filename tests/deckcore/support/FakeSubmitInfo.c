/* A stand-in for the report library: it keeps what the report channel hands it, answers with
 * what the test sets, and delivers nothing. The FakeSI functions are for the test to read and
 * steer it. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The fake keeps its state in file-wide variables that start at zero or null. Nothing clears them
   between tests in one process, so a check on a count needs the value read beforehand. Submissions
   overwrite the last values, while the result and the user information stay as set until the test
   changes them. Stored strings are copies owned here, so a pointer from a getter is good only
   until the submission that replaces it. */
static char* userInformation;
static int submitResult;
static int submitCount;
static int reportGiven;
static char* lastReport;
static size_t lastEncodingLength;
static char* lastVersion;
static char* lastIdentifier;
static uint32_t lastOverflowFlags;
static uint32_t queueLimit;
static int storeCount;

/* Null stays null, since strdup may not be given null and a test can then tell an absent text from
   an empty one. */
static char* copyText(const char* text) { return text ? strdup(text) : NULL; }

void FakeSISetUserInformation(const char* xml);
void FakeSISetSubmitResult(int result);
int FakeSISubmitCount(void);
int FakeSIReportGiven(void);
const char* FakeSILastReport(void);
size_t FakeSILastEncodingLength(void);
const char* FakeSILastVersion(void);
const char* FakeSILastIdentifier(void);
uint32_t FakeSILastOverflowFlags(void);
uint32_t FakeSIQueueLimit(void);
int FakeSIStoreCount(void);

char* SICreateUserInformation(void);
int SIIsSubmitInformationSizeAcceptable(const char* report, const void* encoding, size_t length);
int SISubmitInformationLast(const char* report, const void* encoding, size_t length, const char* applicationVersion,
    const char* applicationIdentifier, uint32_t overflowFlags);
void SISetRequestsQueueLimit(uint32_t limit);
int SIStoreUnsentRequests(const char* folder);

void FakeSISetUserInformation(const char* xml)
{
    /* Null is fine to free, so the first call needs no special case; passing null as xml clears
       the stored text. */
    free(userInformation);
    userInformation = copyText(xml);
}

void FakeSISetSubmitResult(int result) { submitResult = result; }
int FakeSISubmitCount(void) { return submitCount; }
int FakeSIReportGiven(void) { return reportGiven; }
const char* FakeSILastReport(void) { return lastReport; }
size_t FakeSILastEncodingLength(void) { return lastEncodingLength; }
const char* FakeSILastVersion(void) { return lastVersion; }
const char* FakeSILastIdentifier(void) { return lastIdentifier; }
uint32_t FakeSILastOverflowFlags(void) { return lastOverflowFlags; }
uint32_t FakeSIQueueLimit(void) { return queueLimit; }
int FakeSIStoreCount(void) { return storeCount; }

/* The caller gets a fresh copy to free, or null if no text was set; the stored text stays for
   later calls. */
char* SICreateUserInformation(void) { return copyText(userInformation); }

int SIIsSubmitInformationSizeAcceptable(const char* report, const void* encoding, size_t length)
{
    (void)encoding;
    (void)length;
    /* The limit excludes its own value: 99999 bytes before the terminator pass and 100000 do not.
       A null report is refused before strlen could read it. */
    return report && strlen(report) < 100000;
}

int SISubmitInformationLast(const char* report, const void* encoding, size_t length, const char* applicationVersion,
    const char* applicationIdentifier, uint32_t overflowFlags)
{
    (void)encoding;
    ++submitCount;
    /* Taken from the argument itself, so an empty report gives 1 and a null one gives 0, though
       both raise the count. */
    reportGiven = report != NULL;
    free(lastReport);
    lastReport = copyText(report);
    lastEncodingLength = length;
    free(lastVersion);
    lastVersion = copyText(applicationVersion);
    free(lastIdentifier);
    lastIdentifier = copyText(applicationIdentifier);
    lastOverflowFlags = overflowFlags;
    /* Everything above is recorded whatever the set result, so a submission that is told to fail
       can still be inspected. */
    return submitResult;
}

void SISetRequestsQueueLimit(uint32_t limit) { queueLimit = limit; }

int SIStoreUnsentRequests(const char* folder)
{
    (void)folder;
    /* The call is counted and nothing is written to the folder. */
    ++storeCount;
    return 1;
}
